#pragma once
// The library column's own state: what its pages keep between frames for
// themselves (scroll positions, caches, the edit buffers no other view reads).
// What other views or the actions read stays in the App.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/jobs.h"

namespace vesperine {

// The library column's pages, in the order of its tabs.
enum class LibraryTab : std::uint8_t { Bible = 0, Songs = 1, Media = 2, Breaks = 3 };

// What a media card knows about its file, found off the UI thread once per path.
enum class MediaFileState : std::uint8_t { Checking, Ready, Missing, Folder, Empty, Unreadable };

// Long lists draw only the cards in sight: a card out of sight is a blank of
// the height it had when last drawn (or of `estimate` before that), so a
// thousand cards neither cost a thousand layouts nor overflow a draw list.
// True when the card was skipped; otherwise draw it and store its height.
bool skip_card_out_of_sight(float known_height, float estimate, float width);

struct LibraryState {
  // ---- Bible tab ----
  // The translation the word search results belong to: results are positions in
  // that Bible's verse list and mean nothing in another one.
  std::string search_code;
  // Result card heights at one column width, so cards out of sight are skipped.
  float result_width = 0.0f;
  std::vector<float> result_heights;

  // ---- Songs & slides ----
  // The filtered rows and each song's slide count, rebuilt only when the filter
  // or the song list changed (1,000 songs are not filtered again every frame).
  std::uint64_t songs_generation = 0;  // bumped by every change this column makes to the songs
  std::uint64_t rows_generation = ~std::uint64_t{0};
  std::size_t rows_song_count = 0;
  std::string rows_filter;
  std::vector<std::size_t> rows;          // indexes into library.songs that pass the filter
  std::vector<std::size_t> slide_counts;  // per song, same order as library.songs
  float row_width = 0.0f;                 // card heights at this width, per song
  std::vector<float> row_heights;
  float row_estimate = 40.0f;  // a card's height before it was first drawn

  // ---- Media ----
  std::map<std::string, MediaFileState> media_states;  // by stored path
  float media_width = 0.0f;  // card heights at this width, per media entry
  std::vector<float> media_heights;
  JobHandle media_check;                                // at most one check runs
};

}  // namespace vesperine
