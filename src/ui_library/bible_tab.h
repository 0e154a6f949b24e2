#pragma once
// The Bible page of the library column: translation and verses per slide, the
// passage field, the book and chapter navigator, the Recent chips and the word
// search with its result cards. Every road ends in show_passage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesperine {

class App;
struct Bible;
struct LibraryState;
struct Settings;

inline constexpr std::size_t kVerseResultLimit = 150;

// ---- Texts ----
// "WEB · World English Bible"; the name is empty when no Bible has the code.
std::string translation_label(const std::string& code, const std::string& name);
// "3 verses found. Click one to show it."
std::string verses_found_text(std::size_t count);
// "John 3:16" for a verse position of the Bible; empty past its end.
std::string verse_reference_text(const Bible& bible, std::size_t position);

// ---- What the page's controls do ----
// The passage field's Show: parses the whole text and shows it, or says it can't.
void submit_passage(App& app);
// The Find words field's Search: results in the current translation, or a toast.
void submit_verse_search(App& app);
// A Recent chip: shows the passage again (nothing when it no longer parses).
void show_recent_passage(App& app, const std::string& text);
// A result card: shows the verse at this position of the current Bible.
void show_verse_result(App& app, std::size_t position);
// Drops results that belong to another translation than the current one.
void forget_stale_results(App& app);

// A book and a chapter, as the navigator shows them.
struct BiblePosition {
  std::uint8_t book = 0;
  std::uint16_t chapter = 1;
  bool operator==(const BiblePosition&) const = default;
};
// What the navigator shows for a position: the book within the list, the
// chapter lowered to the book's count in this Bible (1 when it has none).
BiblePosition navigator_position(const Bible* bible, BiblePosition at);

// What the operator asked for on the page this frame. The two text fields edit
// their texts in place; everything else is carried out by apply_bible_tab.
struct BibleTabAction {
  std::optional<std::string> translation;      // chosen in the translation list
  std::optional<std::uint64_t> verses_per_slide;
  bool submit_passage = false;                 // "Show", or Enter in the passage field
  std::optional<BiblePosition> navigate;       // the navigator shows another chapter
  std::optional<std::string> recent;           // a Recent chip
  bool submit_search = false;                  // "Search", or Enter in the Find words field
  std::optional<std::size_t> result;           // a result card: its verse position
  bool field_focused = false;                  // a stepping field held the keyboard
};

// The page's two text fields.
struct BibleTabFields {
  std::string& reference_text;
  std::string& search_text;
};

// Draws the page from the Bibles, the settings, the fields, the Bible position,
// the Recent list and the search results; `state` keeps the result card heights.
BibleTabAction bible_tab(const std::vector<Bible>& bibles, const Settings& settings, BibleTabFields fields,
                         BiblePosition at, const std::vector<std::string>& recent,
                         const std::vector<std::size_t>& hits, LibraryState& state);
void apply_bible_tab(App& app, const BibleTabAction& action);

// Draws the page from the App and carries out what was asked.
void bible_tab(App& app);

}  // namespace vesperine
