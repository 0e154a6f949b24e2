// The camera list.
// Linux: V4L2 nodes under /sys/class/video4linux whose capabilities include
// video capture; the id is a stable /dev/v4l/by-id link (else /dev/videoN), the
// label the card name, and the USB port path is kept for the camera-access
// repair. Windows: FFmpeg's DirectShow listing, parsed by
// `parse_dshow_devices` (media/device_lists.h); running it is left to write.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/device_lists.h"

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

// The camera list of this computer. The FFmpeg path is what the Windows form runs;
// the Linux form reads V4L2 directly.
std::vector<SourceChoice> list_capture_devices(const std::filesystem::path& ffmpeg);

// The Windows form: FFmpeg's DirectShow listing of `ffmpeg`, parsed. An empty list
// (not even the desktop) when FFmpeg cannot be started; its error exit is normal.
std::vector<SourceChoice> list_dshow_capture_devices(const std::filesystem::path& ffmpeg);

// Thread body: lists the cameras once and hands the list to `send`.
void camera_list_job(std::filesystem::path ffmpeg, std::function<void(std::vector<SourceChoice>)> send);

}  // namespace vesperine
