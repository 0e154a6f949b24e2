// Linux: V4L2 camera list (see capture_devices.h). Windows: left to FFmpeg's DirectShow listing.
#include "platform/capture_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "platform/process.h"

namespace vesperine {
namespace fs = std::filesystem;

std::optional<std::string> query_v4l2_capture_card(const fs::path& device) {
  // Opening without blocking keeps the listing from waiting on a device, and close-on-exec keeps
  // the descriptor out of programs started meanwhile.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  v4l2_capability cap{};
  const int rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
  ::close(fd);
  if (rc != 0) return std::nullopt;
  // The capabilities field covers the whole physical device, while device_caps covers this node
  // alone. A camera's metadata node would pass the capture test on the first, so the second is
  // used when the driver fills it in.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
  const auto* card = reinterpret_cast<const char*>(cap.card);
  // The length is bounded by the field's size, so a name without a closing zero can't run past the
  // array.
  return std::string(card, strnlen(card, sizeof cap.card));
}

// Accepts "1-2.3" but not the interface name "1-2:1.0" or a hub name such as "usb1".
// camera_access_root_script pastes accepted text into a shell command, so the pattern must admit
// nothing beyond digits, dashes and dots.
bool is_usb_port_path(std::string_view text) {
  static const std::regex pattern("^[0-9]+-[0-9]+(\\.[0-9]+)*$");
  return std::regex_match(text.begin(), text.end(), pattern);
}

std::optional<std::string> usb_port_of_node(const fs::path& sysfs_class, const std::string& node) {
  std::error_code ec;
  // Resolving the link first makes the parent walk below climb the real device tree instead of the
  // class folder.
  fs::path dev = fs::canonical(sysfs_class / node / "device", ec);
  if (ec) return std::nullopt;
  // The link points at the USB interface ("1-2:1.0"); its parent folders lead to the port ("1-2").
  for (fs::path p = dev; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    const std::string name = p.filename().string();
    if (is_usb_port_path(name)) return name;
  }
  // Reached when no folder up to the root has a port name, as for a camera that isn't on USB.
  return std::nullopt;
}

std::vector<V4l2Camera> list_v4l2_cameras(const V4l2Roots& roots, const V4l2Query& query) {
  std::error_code ec;
  std::vector<std::string> nodes;
  // A missing folder sets the error code and gives an empty range, so a system without V4L2 yields
  // no cameras.
  for (const auto& entry : fs::directory_iterator(roots.sysfs_class, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("video")) nodes.push_back(name);
  }
  // video2 before video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    // Plain text order would put "video10" before "video9"; comparing lengths first (7 against 6)
    // gives number order.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<V4l2Camera> cameras;
  for (const auto& node : nodes) {
    const fs::path device = roots.dev / node;
    auto card = query(device);
    if (!card) continue;
    V4l2Camera cam{device.string(), *card, usb_port_of_node(roots.sysfs_class, node)};
    // Prefer the by-id link: it survives replugging into another port order.
    std::vector<std::string> links;
    for (const auto& link : fs::directory_iterator(roots.by_id, ec)) {
      std::error_code lec;
      const auto target = fs::canonical(link.path(), lec);
      // A dangling link fails to resolve and is skipped.
      if (!lec && target.filename() == node) links.push_back(link.path().string());
    }
    // Folder order is unspecified, so sorting makes the pick repeatable when several links lead to
    // one node.
    std::sort(links.begin(), links.end());
    if (!links.empty()) cam.device_path = links.front();
    if (cam.card.empty()) cam.card = node;
    cameras.push_back(std::move(cam));
  }
  return cameras;
}

std::vector<SourceChoice> source_choices_from_v4l2(const std::vector<V4l2Camera>& cameras) {
  std::vector<SourceChoice> out;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // For cards A, B, A the third camera counts 2 and gets ordinal 2, hence "A (2)"; B counts 1
    // and keeps its bare name.
    std::size_t count = 0, ordinal = 1;
    for (std::size_t j = 0; j < cameras.size(); ++j) {
      if (cameras[j].card != cameras[i].card) continue;
      ++count;
      if (j < i) ++ordinal;
    }
    std::string label = cameras[i].card;
    if (count >= 2) label += " (" + std::to_string(ordinal) + ")";
    // A "|" would end the key early when the id is read back.
    std::replace(label.begin(), label.end(), '|', '/');
    out.push_back({cameras[i].device_path + "|" + label, label, 0});
  }
  out.push_back({kWholeDesktopId, "Whole desktop", 1});
  return out;
}

}  // namespace vesperine
