// Cutting songs, announcements and title sets into slides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/text_util.h"

namespace vesperine {

// One block of a song, announcement or title set: its name (from a first line
// in square brackets, "[Chorus]" -> "Chorus") and its text.
struct TextBlock {
  std::string label;
  std::string text;
};

// Cuts text at blank lines ("\n\n"); pieces are trimmed and empty ones dropped.
std::vector<TextBlock> cut_into_blocks(std::string_view text);

// The slides of a library item: one per block. Lyrics carry the caption
// "title · author" (the title alone without an author); other kinds none.
std::vector<Slide> song_slides(const Song& song);

// Kind of a media file from its extension, compared in lower case; none for
// a file the media list does not take.
std::optional<MediaKind> media_kind_for_path(std::string_view path);

}  // namespace vesperine
