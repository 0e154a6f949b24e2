#pragma once
// Slides of one Bible chapter, grouped by the operator's verses per slide, and
// `show_passage`, the one road from every Bible control to the slide list and
// the outputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// Makes the chapter's slides in the current translation and replaces the App's
// slide list with them; with `show`, puts the selected slide (or the first) on
// the outputs and remembers the passage. An empty chapter only moves the Bible
// position and gives an error toast.
//
// Works on the App through its fields (settings, bibles, bible_book,
// bible_chapter, slides, shown_slide, selected_slide, scroll_to_selected,
// recent_passages) and the shell's actions push_toast, set_slides and
// show_slide, found next to the App type.
template <typename App>
void show_passage(App& app, std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse,
                  std::optional<std::uint16_t> end_verse, bool show) {
  const Bible* bible = current_bible(app.bibles, app.settings.translation);
  app.bible_book = book;
  app.bible_chapter = chapter;
  std::optional<PassageSlides> made;
  // With no Bible at all there is nothing to show; say so like an empty chapter.
  if (bible) made = passage_slides(*bible, book, chapter, verse, end_verse, app.settings.verses_per_slide);
  if (!made) {
    push_toast(app, empty_chapter_text(book, chapter), true);
    return;
  }
  const std::optional<std::size_t> selected = made->selected;
  set_slides(app, std::move(made->title), std::move(made->slides), selected);
  if (!show) return;
  const std::size_t pos = selected.value_or(0);
  app.shown_slide = pos;
  app.selected_slide = pos;
  app.scroll_to_selected = true;
  show_slide(app, std::optional<Slide>(app.slides[pos]));
  remember_passage(app.recent_passages, passage_recent_text(book, chapter, verse, end_verse));
}

}  // namespace vesperine
