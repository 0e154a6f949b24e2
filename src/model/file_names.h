#pragma once
// The file name shown for a stored path (media cards, music list, ads,
// backgrounds, captures). The media kind by extension is `media_kind_for_path`
// in model/slides.h; the program clock is platform/clock.h.

#include <string>
#include <string_view>

namespace vesperine {

// The last component of the path as text (invalid UTF-8 replaced). Both "/" and
// "\" separate components, since stored paths may come from Windows. A path
// without a file name (a root such as "/" or "C:\", or one ending in "..")
// comes back whole.
std::string file_name_string(std::string_view path);

}  // namespace vesperine
