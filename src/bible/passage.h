#pragma once
// Slides of one Bible chapter, grouped by the operator's verses per slide, and
// the Recent list of passages; `show_passage` (app/actions.h) puts them in the
// App.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bible/bible.h"
#include "model/records.h"

namespace vesperine {

// Verses per slide as the setting holds it, made usable: at most 4, 0 counts as 1.
std::size_t verses_per_slide_group(std::uint64_t setting);

struct PassageSlides {
  std::string title;  // "John 3 · WEB"
  std::vector<Slide> slides;
  std::optional<std::size_t> selected;
};

// The chapter's slides: a "16–18 together" slide first when a range of two or
// more verses is asked for, then the chapter in groups. Nothing when the
// chapter has no verses in this Bible.
std::optional<PassageSlides> passage_slides(const Bible& bible, std::uint8_t book, std::uint16_t chapter,
                                            std::optional<std::uint16_t> verse,
                                            std::optional<std::uint16_t> end_verse,
                                            std::uint64_t verses_per_slide);

// "John 3:16-18", "John 3:16" or "John 3": the numbers asked for, not those found.
std::string passage_recent_text(std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse,
                                std::optional<std::uint16_t> end_verse);

// "Jude 2 isn't in this Bible".
std::string empty_chapter_text(std::uint8_t book, std::uint16_t chapter);

// Puts `text` first in the Recent list, without a second copy, keeping at most 8.
void remember_passage(std::vector<std::string>& recent, std::string text);
inline constexpr std::size_t kRecentPassages = 8;

}  // namespace vesperine
