// The cameras V4L2 knows.
// Linux: V4L2 nodes under /sys/class/video4linux whose capabilities include
// video capture; the id is a stable /dev/v4l/by-id link (else /dev/videoN), the
// label the card name, and the USB port path is kept for the camera-access
// repair. Windows: none of this; cameras come from FFmpeg's DirectShow listing
// (media/system_devices.h), so nothing is left to write here.
// Its .cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_types.h"

namespace vesperine {

struct V4l2Camera {
  std::string device_path;  // what FFmpeg opens
  std::string card;         // the name shown to the operator
  std::optional<std::string> usb_port;  // "1-2.3" when the camera hangs on USB
};

// Where the lister looks; tests point these at a folder they build.
struct V4l2Roots {
  std::filesystem::path sysfs_class = "/sys/class/video4linux";
  std::filesystem::path dev = "/dev";
  std::filesystem::path by_id = "/dev/v4l/by-id";
};

// The card name of a capture-capable node, or none (not a capture device, cannot be opened).
using V4l2Query = std::function<std::optional<std::string>(const std::filesystem::path& device)>;
std::optional<std::string> query_v4l2_capture_card(const std::filesystem::path& device);

std::vector<V4l2Camera> list_v4l2_cameras(const V4l2Roots& roots = {},
                                           const V4l2Query& query = query_v4l2_capture_card);

// True for a USB port path: bus number, "-", port numbers separated by ".".
bool is_usb_port_path(std::string_view text);

// The USB port path of a V4L2 node ("video0") from its sysfs device link.
std::optional<std::string> usb_port_of_node(const std::filesystem::path& sysfs_class, const std::string& node);

// Cameras (ids "device|label", ordinals for shared names) and the whole desktop last.
std::vector<SourceChoice> source_choices_from_v4l2(const std::vector<V4l2Camera>& cameras);

}  // namespace vesperine
