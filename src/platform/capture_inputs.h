// FFmpeg input arguments for one way of opening a capture (screen, window or camera).
// Linux: x11grab for screens and windows (a window is looked up by title on the
// X server at every attempt) and v4l2 for cameras. Windows: the gdigrab/dshow
// form (`capture_input_args_windows`), which `capture_input_args` uses there;
// nothing left to write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// One way of opening a source.
struct CaptureAttempt {
  std::vector<std::string> input_args;
  // Set when the source is known to be missing before FFmpeg runs (a window that
  // is no longer open): the error line the player reports instead of starting FFmpeg.
  std::optional<std::string> missing_source_line;
};

// DirectShow option sets tried in turn by a camera capture, by attempt number.
inline const std::array<std::vector<std::string>, 4> CAMERA_ATTEMPTS = {{
    {"-video_size", "1280x720", "-framerate", "30"},
    {"-vcodec", "mjpeg", "-video_size", "1280x720", "-framerate", "30"},
    {"-video_size", "1920x1080"},
    {},
}};

// The same four ways for a V4L2 camera.
inline const std::array<std::vector<std::string>, 4> V4L2_CAMERA_ATTEMPTS = {{
    {"-video_size", "1280x720", "-framerate", "30"},
    {"-input_format", "mjpeg", "-video_size", "1280x720", "-framerate", "30"},
    {"-video_size", "1920x1080"},
    {},
}};

// The capture id of a stored choice: the text before its first "|".
std::string_view capture_id_of(std::string_view stored_choice);

// Windows form: gdigrab for screens and windows, dshow for cameras.
CaptureAttempt capture_input_args_windows(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse);

// Finds an X window by its exact title; none when no such window is open.
using WindowFinder = std::function<std::optional<unsigned long>(std::string_view title)>;

// Linux form: x11grab on `x_display` for screens and windows, v4l2 for cameras.
CaptureAttempt capture_input_args_linux(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse,
                                        std::string_view x_display, const WindowFinder& find_window);

// This platform's form, reading $DISPLAY and the live window list.
CaptureAttempt capture_input_args(std::string_view stored_choice, std::uint32_t attempt, bool draw_mouse);

}  // namespace vesperine
