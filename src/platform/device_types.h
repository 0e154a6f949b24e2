#pragma once
// The shapes a camera, display or window list has, shared by the system's
// listers here and the text readers and choosers above them.
// The same on every platform; nothing left for Windows.

#include <cstdint>
#include <optional>
#include <string>

namespace vesperine {

// One entry of the camera list.
struct SourceChoice {
  std::string id;     // key "|" label; the text before the first "|" reaches FFmpeg
  std::string label;  // the name shown to the operator
  std::uint8_t kind = 0;  // 0 camera, 1 whole desktop

  bool operator==(const SourceChoice&) const = default;
};

// One screen or window that can be captured.
struct CaptureChoice {
  std::string id;
  std::string label;
  std::string detail;
  std::uint8_t kind = 0;  // 0 display (whole desktop included), 1 window

  bool operator==(const CaptureChoice&) const = default;
};

struct DisplayRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DisplayRect&) const = default;
};

// One entry of the shared display list.
struct DisplayInfo {
  std::string name;
  std::optional<DisplayRect> rect;
  bool operator==(const DisplayInfo&) const = default;
};

// A camera as a device lister found it, before keys and labels are given.
struct ListedCamera {
  std::string name;
  std::optional<std::string> alternative_name;
};

inline constexpr const char* kWholeDesktopId = "screen:desktop|Whole desktop";

}  // namespace vesperine
