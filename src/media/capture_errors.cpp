/*
 * Sorts a line of FFmpeg output by looking for known phrases, and the first match wins, so the
 * order of the tests is part of the result. Noise goes first, then video files take their own
 * short path, then device faults run from specific to general. What matches nothing falls through
 * to ffmpeg_own_words, which strips the prefix and drops lines of little use.
 */
#include "media/capture_errors.h"

#include <algorithm>

#include "model/source_key.h"
#include "model/text_util.h"

namespace vesperine {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// Touches A to Z only, so the bytes of multi-byte UTF-8 characters pass through unchanged.
std::string ascii_lower(std::string_view t) {
  std::string out(t);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::optional<std::string> ffmpeg_own_words(std::string_view t) {
  std::string_view m = t;
  // Searching from the end skips several bracketed prefixes at once: "[a] [b] text" becomes
  // "text".
  if (auto pos = t.rfind("] "); pos != std::string_view::npos) m = t.substr(pos + 2);
  m = trim_unicode(m);
  // A line holding only the bracketed component prefix ("[dshow @ 0000021d]") says nothing.
  if (m.starts_with('[') && m.ends_with(']')) return std::nullopt;
  // Drops short single words: "Conversion" goes, while "I/O error" stays because it has a space.
  if (m.size() < 13 && !contains(m, " ")) return std::nullopt;
  if (m.starts_with("Supported")) return std::nullopt;
  if (contains_any(m, {"Supported pixel formats", "Supported modes", "Cannot find a proper format"}))
    return std::nullopt;
  if (contains(m, "pixel format") && contains(m, "not supported"))
    return "The device doesn't offer the requested picture format; trying another one";
  if (contains(m, "framerate") && contains(m, "not supported"))
    return "The device doesn't offer this frame rate; trying another one";
  return std::string(m);
}

}  // namespace

std::optional<std::string> friendly_capture_error(std::string_view line, std::string_view key) {
  const std::string_view t = trim_unicode(line);
  // A key that doesn't parse leaves both flags false, and the line is then judged as a camera's.
  const std::optional<SourceKey> source = SourceKey::parse(key);
  const bool video_file = source && source->kind == SourceKey::Kind::Video;
  const bool screen_or_window = source && source->is_screen_or_window();

  if (t.empty()) return std::nullopt;
  if (contains(t, "NSKVONotifying") || t.starts_with("objc[")) return std::nullopt;
  if (contains(t, "falling back to default")) return std::nullopt;
  // Video files must leave here, or a missing file would be reported below as an unplugged camera.
  if (video_file) {
    if (contains(t, "Error opening input")) return kVideoOpenFailed;
    return ffmpeg_own_words(t);
  }
  if (contains_any(t, {"Invalid device index", "Video device not found", "Could not find video device"}))
    return screen_or_window ? kScreenGone : kCameraGone;
  // "Error opening input: No such file or directory" gives kCameraGone for a camera, but for a
  // screen it passes on to kCaptureOpenFailed.
  if (!screen_or_window && contains(t, "No such file or directory")) return kCameraGone;
  // The phrases compared with l must be written in lower case, or they can never match.
  const std::string l = ascii_lower(t);
  if (contains_any(l, {"device or resource busy", "could not run graph", "could not run filter", "already in use"}))
    return "Another app is using this camera (Zoom, Teams, OBS or a browser tab). Close it, then press Try again";
  if (contains_any(l, {"option not found", "unknown input format", "unrecognized option"}))
    return "This copy of FFmpeg can't capture screens or cameras. Install the full FFmpeg, or choose it in Stream "
           "setup";
  if (contains_any(l, {"not authorized", "denied", "failed to create av capture input", "permission"}))
    return "Windows blocked the camera: open Settings, Privacy & security, Camera, and allow desktop apps to use it";
  if (contains(t, "Error opening input")) return kCaptureOpenFailed;
  return ffmpeg_own_words(t);
}

}  // namespace vesperine
