// The camera, display and window lists as the operator sees them, built from
// the text that the system tools print (FFmpeg's DirectShow device list and the
// two PowerShell scripts on Windows; the Linux layer prints the same line
// shapes), plus the small helpers shared by the choosers.
#pragma once

#include "model/text_util.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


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

// The arguments that make FFmpeg print its DirectShow devices.
std::vector<std::string> dshow_list_args();

// Reads FFmpeg's DirectShow device listing (its standard error) into the video devices.
std::vector<ListedCamera> parse_dshow_devices(std::string_view ffmpeg_stderr);

// The key of camera `index`: its name when unique, else its alternative name (or name).
std::string camera_key(const ListedCamera& camera, const std::vector<ListedCamera>& all);

// Keys, labels and the whole-desktop entry last.
std::vector<SourceChoice> source_choices_from_cameras(const std::vector<ListedCamera>& cameras);

// Splits at "\n", dropping one trailing "\r" of each line.
std::vector<std::string_view> split_output_lines(std::string_view text);


// The PowerShell scripts (Windows).
extern const char* const kDisplayScript;
extern const char* const kWindowScript;

// Display lines "X,Y,W,H,True|False" -> the display list (three fallback names when none is usable).
std::vector<DisplayInfo> parse_display_list(std::string_view display_lines);

// "Display {}" for each number from `first` to `last`, without rectangles.
std::vector<DisplayInfo> display_names(int first, int last);

inline constexpr const char* kCaptureChoicesNote =
    "Minimised windows show black. Keep the window open; it can sit behind others.";

// Display lines and window lines "process<TAB>title" -> the capture choices.
std::vector<CaptureChoice> parse_capture_choices(std::string_view display_lines, std::string_view window_lines);

// Shortest decimal text that reads back to the same float, without ".0" for whole numbers.
std::string shortest_float_text(float value);

}  // namespace vesperine
