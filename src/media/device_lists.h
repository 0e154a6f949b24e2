// The camera, display and window lists as the operator sees them, built from
// the text that the system tools print (FFmpeg's DirectShow device list and the
// two PowerShell scripts on Windows; the Linux layer prints the same line
// shapes), plus the small helpers shared by the choosers.
#pragma once

#include "model/text_util.h"
#include "platform/device_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vesperine {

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
