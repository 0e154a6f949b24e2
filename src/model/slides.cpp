/*
 * Sorts a path into picture, video or sound by its extension alone; the file is never opened, so a
 * missing or mislabelled one still gets a kind.
 */
#include "model/slides.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vesperine {

std::optional<MediaKind> media_kind_for_path(std::string_view path) {
  // Cutting the folders off first keeps a full stop in a folder name from counting: "v1.2/README"
  // leaves "README", which has no extension.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  // "README" has no extension, and neither has ".mp3": nothing stands before its full stop.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(file.substr(dot + 1));
  // tolower needs a non-negative value, so bytes above 0x7F must arrive as unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::string_view, 6> images{"png", "jpg", "jpeg", "bmp", "gif", "webp"};
  static constexpr std::array<std::string_view, 9> videos{"mp4", "mov", "m4v", "mkv", "avi",
                                                          "wmv", "mpg", "mpeg", "webm"};
  static constexpr std::array<std::string_view, 8> audio{"mp3", "wav", "m4a", "aac", "ogg", "wma", "flac", "opus"};
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
  if (in(images)) return MediaKind::Image;
  if (in(videos)) return MediaKind::Video;
  if (in(audio)) return MediaKind::Audio;
  return std::nullopt;
}

}  // namespace vesperine
