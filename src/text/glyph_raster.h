// Glyph outline rasteriser: accumulates signed area per pixel along the
// outline's line segments (curves are flattened first) and turns the running
// sum into coverage bytes, trunc(min(|sum|, 1) * 255).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "text/font_face.h"

namespace vesperine {

class GlyphRasteriser {
 public:
  GlyphRasteriser(std::int32_t width, std::int32_t height);
  void line(float x0, float y0, float x1, float y1);
  void quad(float x0, float y0, float cx, float cy, float x1, float y1);
  void cubic(float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x1, float y1);
  // Writes coverage bytes, row-major; indices beyond `out` are ignored.
  void write_coverage(std::span<std::uint8_t> out) const;

 private:
  void add(std::int64_t index, float v) {
    if (index >= 0 && static_cast<std::uint64_t>(index) < area_.size()) area_[static_cast<std::size_t>(index)] += v;
  }
  std::int32_t width_;
  std::int32_t height_;
  std::vector<float> area_;
};

// Rasterises an outline (font units, y up) scaled by f, with the pixel bounds'
// top-left corner at (left, top), into a zeroed mask of width x height bytes.
void draw_glyph_mask(const GlyphOutline& outline, float f, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, std::span<std::uint8_t> mask);

}  // namespace vesperine
