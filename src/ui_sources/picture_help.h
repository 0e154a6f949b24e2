#pragma once
// The help box under the preview when a camera, screen, window or video gives
// no picture: what is missing, the usual remedy, the technical details, and
// "Try again" / "Open privacy settings".

#include <optional>
#include <string>
#include <string_view>

namespace vesperine {

class App;

// The box's title.
std::string picture_help_title(bool is_screen);
inline constexpr const char* kPictureHelpAdvice =
    "Windows: open Settings, Privacy & security, Camera, and allow desktop apps. Close other apps using the camera "
    "(Zoom, Teams, OBS), then press Try again.";
// "Details: " and the first 140 characters of the error (whole characters, not bytes).
std::string picture_help_details(std::string_view error);
inline constexpr std::size_t kDetailsChars = 140;

// Draws the box in the available width.
void picture_help(App& app, const std::optional<std::string>& error, const std::string& source_key, bool is_screen);

// Opens the desktop's privacy settings where this computer has them; does nothing otherwise.
void open_camera_privacy(bool is_screen);

}  // namespace vesperine
