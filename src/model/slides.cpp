#include "model/slides.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vesperine {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<TextBlock> cut_into_blocks(std::string_view raw) {
  // Text pasted from Windows programs must cut the same way.
  const std::string text = normalize_line_ends(raw);
  std::vector<TextBlock> blocks;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = trim(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) {
      TextBlock block;
      const std::size_t first_end = piece.find('\n');
      const std::string_view first = trim(piece.substr(0, first_end));
      if (first.size() >= 2 && first.front() == '[' && first.back() == ']') {
        block.label = std::string(trim_brackets(first));
        if (first_end != std::string_view::npos) block.text = std::string(piece.substr(first_end + 1));
      } else {
        block.text = std::string(piece);
      }
      blocks.push_back(std::move(block));
    }
    start = end + 2;
  }
  return blocks;
}

std::vector<Slide> song_slides(const Song& song) {
  std::string caption;
  if (song.kind == SlideKind::Lyrics)
    caption = song.author.empty() ? song.title : song.title + " \xC2\xB7 " + song.author;
  std::vector<Slide> slides;
  for (auto& block : cut_into_blocks(song.lyrics))
    slides.push_back(Slide{song.kind, std::move(block.text), caption, std::nullopt, std::move(block.label)});
  return slides;
}

std::optional<MediaKind> media_kind_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(file.substr(dot + 1));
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
