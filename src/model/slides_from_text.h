#pragma once
// Songs, announcements and title sets cut into slides: one slide per block of
// text between blank lines, named by an optional first line in square brackets.

#include <vector>

#include "model/records.h"

namespace vesperine {

// The slides of one library item, in block order; may be empty.
std::vector<Slide> text_to_slides(const Song& song);

}  // namespace vesperine
