/*
 * Turns one chapter of a Bible into scripture slides and builds the short texts that go with them.
 * passage_slides fetches the chapter's verses, puts an asked-for range in front as one slide when
 * at least two of its verses exist, then cuts the whole chapter into groups and marks the slide to
 * select. Captions and Recent entries share the same helpers, so references read alike in both. No
 * state is kept between calls, and the Recent list belongs to the caller.
 */
#include "bible/passage.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "bible/reference.h"

namespace vesperine {

namespace {

constexpr std::string_view kEnDash = "\xE2\x80\x93";

std::string book_name(std::uint8_t book) {
  // `book` counts from 0, so the fallback adds 1: index 66 reads "Book 67". The bound check also
  // keeps BOOKS from being read past its end.
  return book < kBookCount ? std::string(BOOKS[book].name) : std::string("Book ") + std::to_string(book + 1);
}

std::string several_verse_text(std::span<const Verse> verses) {
  std::string text;
  for (const Verse& v : verses) {
    if (!text.empty()) text.push_back(' ');
    text += std::to_string(v.verse);
    text.push_back(' ');
    text += v.text;
  }
  return text;
}

// "John 3:16" or "John 3:16-18".
std::string reference_text(const std::string& book, std::uint16_t chapter, std::uint16_t first,
                           std::uint16_t last, bool one_verse) {
  std::string s = book;
  s.append(" ").append(std::to_string(chapter)).append(":").append(std::to_string(first));
  if (!one_verse) s.append("-").append(std::to_string(last));
  return s;
}

}  // namespace

std::size_t verses_per_slide_group(std::uint64_t setting) {
  // The lower bound matters to passage_slides: its loop steps by this value and would never end
  // with 0.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(setting, 1, 4));
}

std::optional<PassageSlides> passage_slides(const Bible& bible, std::uint8_t book, std::uint16_t chapter,
                                            std::optional<std::uint16_t> verse,
                                            std::optional<std::uint16_t> end_verse,
                                            std::uint64_t verses_per_slide) {
  const std::span<const Verse> verses = chapter_verses(bible, book, chapter);
  if (verses.empty()) return std::nullopt;
  const std::string b = book_name(book);
  PassageSlides out;
  out.title = b + " " + std::to_string(chapter) + " \xC2\xB7 " + bible.code;

  if (verse && end_verse) {
    std::vector<Verse> chosen;
    for (const Verse& v : verses)
      if (v.verse >= *verse && v.verse <= *end_verse) chosen.push_back(v);
    if (chosen.size() >= 2) {
      // The end is the last verse found, not the one asked for: 16 to 99 in a chapter of 36 verses
      // is labelled 16–36.
      const std::uint16_t last = chosen.back().verse;
      Slide s;
      s.kind = SlideKind::Scripture;
      s.text = several_verse_text(chosen);
      s.caption = reference_text(b, chapter, *verse, last, last == *verse) + " " + bible.code;
      s.label = std::to_string(*verse) + std::string(kEnDash) + std::to_string(last) + " together";
      out.slides.push_back(std::move(s));
      out.selected = 0;
    }
  }

  const std::size_t group = verses_per_slide_group(verses_per_slide);
  // Groups go by position in the chapter. Seven verses in threes start at 0, 3 and 6, and the last
  // slide holds one verse.
  for (std::size_t start = 0; start < verses.size(); start += group) {
    const auto part = verses.subspan(start, std::min(group, verses.size() - start));
    const std::uint16_t first = part.front().verse;
    const std::uint16_t last = part.back().verse;
    Slide s;
    s.kind = SlideKind::Scripture;
    if (part.size() == 1) {
      s.text = part.front().text;
      s.caption = reference_text(b, chapter, first, first, true) + " " + bible.code;
      s.label = "Verse " + std::to_string(first);
    } else {
      s.text = several_verse_text(part);
      s.caption = reference_text(b, chapter, first, last, false) + " " + bible.code;
      s.label = "Verses " + std::to_string(first) + std::string(kEnDash) + std::to_string(last);
    }
    // Tested before the push, so size() is the index this slide is about to get. A range slide has
    // already set `selected` and keeps it.
    if (verse && !out.selected && first <= *verse && last >= *verse) out.selected = out.slides.size();
    out.slides.push_back(std::move(s));
  }
  return out;
}

std::string passage_recent_text(std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse,
                                std::optional<std::uint16_t> end_verse) {
  const std::string b = book_name(book);
  if (verse && end_verse && *end_verse > *verse)
    return reference_text(b, chapter, *verse, *end_verse, false);
  if (verse) return reference_text(b, chapter, *verse, *verse, true);
  return b + " " + std::to_string(chapter);
}

std::string empty_chapter_text(std::uint8_t book, std::uint16_t chapter) {
  return book_name(book) + " " + std::to_string(chapter) + " isn't in this Bible";
}

void remember_passage(std::vector<std::string>& recent, std::string text) {
  // Erasing first moves a repeated passage to the front, and the resize then drops the oldest
  // entries from the back.
  std::erase(recent, text);
  recent.insert(recent.begin(), std::move(text));
  if (recent.size() > kRecentPassages) recent.resize(kRecentPassages);
}

}  // namespace vesperine
