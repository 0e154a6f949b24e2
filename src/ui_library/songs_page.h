#pragma once
// The Songs & slides page: the library's songs, announcements and title sets,
// filtered, loaded into the slide list with a click, opened in the Edit slides
// window, duplicated.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace vesperine {

class App;
struct LibraryState;

// ---- Texts ----
// "SONG", "NOTICE", ... as the list tags each kind.
std::string_view kind_tag(SlideKind kind);
// "3 slides" (no singular form).
std::string slide_count_text(std::size_t count);

// The three starting items: "+ Song", "+ Announcement", "+ Titles".
enum class NewItem { Song, Announcement, Titles };
Song new_item_song(NewItem which);

// Indexes of the songs that pass the filter (full lower case of both; the title
// or else the words; never the author), in library order.
std::vector<std::size_t> filter_songs(const std::vector<Song>& songs, const std::string& filter);

// The filtered rows and slide counts, rebuilt only when the filter or the songs changed.
void refresh_song_rows(LibraryState& state, const std::vector<Song>& songs, const std::string& filter);

// ---- What the page's controls do ----
// Opens the editor on this item unless another one is open (then an error toast).
bool open_editor(App& app, std::optional<std::size_t> index, Song song);
// A click on a card: selects it and loads its slides, nothing on air changes.
void load_song(App& app, std::size_t index);
// Appends a copy titled "… (copy)"; the selection stays.
void duplicate_song(App& app, std::size_t index);

// What the operator asked for on the page this frame. The filter field edits
// its text in place; everything else is carried out by apply_songs_page.
struct SongsAction {
  std::optional<NewItem> create;          // "+ Song", "+ Announcement", "+ Titles"
  std::optional<std::size_t> load;        // a card clicked
  std::optional<std::size_t> open;        // a card double-clicked
  std::optional<std::size_t> edit;        // "Edit" on the selection
  std::optional<std::size_t> duplicate;   // "Duplicate" on the selection
};

// Draws the page from the songs, the filter and the selection; `state` keeps
// the page's rows and card heights.
SongsAction songs_page(const std::vector<Song>& songs, std::string& filter, std::optional<std::size_t> selected,
                       LibraryState& state);
void apply_songs_page(App& app, const SongsAction& action);

// Draws the page from the App and carries out what was asked.
void songs_page(App& app);

}  // namespace vesperine
