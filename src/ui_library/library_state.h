#pragma once
// The library column's own state: what its pages keep between frames for
// themselves (scroll positions, caches, the edit buffers no other view reads).
// What other views or the actions read stays in the App.

#include <cstdint>

namespace vesperine {

// The library column's pages, in the order of its tabs.
enum class LibraryTab : std::uint8_t { Bible = 0, Songs = 1, Media = 2, Breaks = 3 };

struct LibraryState {};

}  // namespace vesperine
