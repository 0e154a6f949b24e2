#pragma once
// The slides grid of the centre strip: the current slide list as tiles, the slide
// on air marked LIVE, the selected one outlined and scrolled into view once.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vesperine {

// Columns and tile width for a grid `width` points wide: tiles of at least 214
// points with 8 between them.
struct GridShape {
  std::size_t columns = 1;
  float tile_width = 0.0f;
};
GridShape grid_shape(float width);

inline constexpr float kTileHeight = 112.0f;

// The tile's top line (its label, else its 1-based position) and its body
// ("▶ label" for media, else the slide's text).
std::string tile_label(const Slide& slide, std::size_t index);
std::string tile_body(const Slide& slide);

// What the grid needs of the App for one frame.
struct GridView {
  const std::vector<Slide>* slides = nullptr;
  std::optional<std::size_t> live;      // the slide on air
  std::optional<std::size_t> selected;  // the keyboard's cursor
  bool scroll_to_selected = false;
};

// Draws the grid in the current scroll area. Returns the first tile clicked;
// `scrolled` turns true when the selected tile was scrolled into view.
std::optional<std::size_t> slides_grid(const GridView& view, bool& scrolled);

}  // namespace vesperine
