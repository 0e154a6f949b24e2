#include "model/slides_from_text.h"

#include <string>
#include <string_view>

#include "model/text_util.h"

namespace vesperine {

std::vector<Slide> text_to_slides(const Song& song) {
  // The text is cut as stored: only line feeds make blocks and lines, so a
  // carriage return is never a line end of its own. One that ends a line goes
  // with its line feed; any other stays part of the line.
  std::string caption;
  if (song.kind == SlideKind::Lyrics)
    caption = song.author.empty() ? song.title : song.title + " \xC2\xB7 " + song.author;

  std::vector<Slide> slides;
  const std::string_view all = song.lyrics;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find("\n\n", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view block = trim_unicode(all.substr(start, end - start));
    start = end + 2;
    if (block.empty()) continue;

    std::vector<std::string_view> lines;
    for (std::size_t pos = 0;;) {
      const std::size_t nl = block.find('\n', pos);
      std::string_view line = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }

    Slide slide;
    slide.kind = song.kind;
    slide.caption = caption;
    std::size_t first_text_line = 0;
    const std::string_view head = trim_unicode(lines.front());
    if (!head.empty() && head.front() == '[' && head.back() == ']') {
      std::string_view label = head;
      while (!label.empty() && (label.front() == '[' || label.front() == ']')) label.remove_prefix(1);
      while (!label.empty() && (label.back() == '[' || label.back() == ']')) label.remove_suffix(1);
      slide.label = std::string(label);
      first_text_line = 1;
    }
    for (std::size_t i = first_text_line; i < lines.size(); ++i) {
      if (i > first_text_line) slide.text.push_back('\n');
      slide.text.append(lines[i]);
    }
    slides.push_back(std::move(slide));
  }
  return slides;
}

}  // namespace vesperine
