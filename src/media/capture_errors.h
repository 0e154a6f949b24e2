// Turns one line of a player's FFmpeg error output into a short message for the
// operator, or drops it as noise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesperine {

inline constexpr const char* kVideoOpenFailed = "Couldn't open this video file";
inline constexpr const char* kCaptureOpenFailed = "Couldn't open this screen or camera";
inline constexpr const char* kScreenGone = "That screen isn't connected any more. Choose it again";
inline constexpr const char* kCameraGone =
    "That camera isn't connected any more. Plug it back in; Vesperine finds it again by itself";

// `key` is the player's source key ("v:..." for a video file, "c:..." for a capture).
std::optional<std::string> friendly_capture_error(std::string_view line, std::string_view key);

}  // namespace vesperine
