// Media kinds of library files. Songs become slides through text_to_slides
// (model/slides_from_text.h); the file name shown for a path is model/file_names.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/text_util.h"

namespace vesperine {

// Kind of a media file from its extension, compared in lower case; none for
// a file the media list does not take.
std::optional<MediaKind> media_kind_for_path(std::string_view path);

}  // namespace vesperine
