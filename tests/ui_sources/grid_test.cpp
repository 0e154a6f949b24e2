// The slides grid's shape and tile texts.
#include <gtest/gtest.h>

#include "ui_sources/slides_grid.h"

namespace vesperine {
namespace {

// Each further column needs 214 points and a gap of 8, so two begin at 214 + 8 + 214 = 436; at 435
// one column takes the full width. Width 0 still gives one column.
TEST(GridShape, ColumnsOfAtLeast214PointsWith8Between) {
  struct Case {
    float width;
    std::size_t columns;
    float tile;
  } cases[] = {{214, 1, 214}, {435, 1, 435}, {436, 2, 214}, {0, 1, 0}, {880, 4, 214}, {700, 3, (700 - 16) / 3.0f}};
  for (const Case& c : cases) {
    const GridShape s = grid_shape(c.width);
    EXPECT_EQ(s.columns, c.columns) << c.width;
    EXPECT_FLOAT_EQ(s.tile_width, c.tile) << c.width;
  }
}

TEST(TileTexts, LabelOrPositionAndMediaBody) {
  Slide verse;
  verse.kind = SlideKind::Scripture;
  verse.text = "For God so loved the world";
  // The index counts from 0 and the tile from 1, so index 4 without a label reads 5.
  EXPECT_EQ(tile_label(verse, 4), "5");
  EXPECT_EQ(tile_body(verse), verse.text);
  Slide clip;
  clip.kind = SlideKind::Media;
  clip.label = "Welcome video";
  clip.text = "ignored";
  EXPECT_EQ(tile_label(clip, 0), "Welcome video");
  EXPECT_EQ(tile_body(clip), "\u25B6 Welcome video");
}

}  // namespace
}  // namespace vesperine
