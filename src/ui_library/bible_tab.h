#pragma once
// The Bible page of the library column: translation and verses per slide, the
// passage field, the book and chapter navigator, the Recent chips and the word
// search with its result cards. Every road ends in show_passage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vesperine {

class App;
struct Bible;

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

// Draws the page.
void bible_tab(App& app);

}  // namespace vesperine
