// The software drawing surface of the output pictures: 8-bit RGBA pixels, a
// clip rectangle and the primitives every layer is drawn with. Only the
// thread that owns a canvas touches it.
//
// Rules shared by every primitive:
// - Float rectangles become pixel spans with round-half-away-from-zero and a
//   saturating conversion (NaN gives 0); the far edge is round(x + w).
// - Opacity becomes an integer weight 0..256; weight 0 draws nothing.
// - Blends touch R, G and B only: d = (d * (256 - a) + s * a) >> 8.
// - The alpha byte is written only by an opaque blit without source alpha and
//   by the diagonal gradient.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/records.h"

namespace vesperine {

// Colours are the saved records' Color: R, G, B bytes; packed, R is the lowest byte.

// ---- The two conversions every drawing path goes through ----

// A float that has already been rounded or truncated, as a 32-bit integer:
// NaN gives 0, values beyond the range give the range's limit.
std::int32_t saturate_to_i32(float whole);
// round() half away from zero, then saturated.
std::int32_t round_to_i32(float v);
// Opacity weight: trunc(clamp(opacity, 0, 1) * 256), 0..256; NaN gives 0.
int opacity_weight(float opacity);

struct CanvasClip {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
};

class Canvas {
 public:
  // A canvas of transparent black (every byte 0), clip covering the whole picture.
  Canvas(std::uint32_t width, std::uint32_t height);
  // Takes over existing pixels; they are resized to width x height x 4 bytes.
  Canvas(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);

  std::uint32_t width;   // at most 2,147,483,647
  std::uint32_t height;  // at most 2,147,483,647
  std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel, rows top to bottom
  CanvasClip clip;

  // Per-column tables and row buffers of the scaled drawing, sized once here so
  // that no primitive allocates while drawing.
  std::vector<std::int32_t> column_table;
  std::vector<std::uint32_t> row_buffer;
  std::vector<std::uint16_t> sum_buffer;  // per-channel sums of the box reduction

  std::uint8_t* row(std::int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
  const std::uint8_t* row(std::int32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * 4;
  }
};

void canvas_set_clip(Canvas& canvas, float x0, float y0, float x1, float y1);
// The clip back to the whole picture.
void canvas_clear_clip(Canvas& canvas);
void canvas_fill_rect(Canvas& canvas, float x, float y, float w, float h, Color colour, float opacity);
void canvas_round_rect(Canvas& canvas, float x, float y, float w, float h, float radius, Color colour,
                       float opacity);
void canvas_gradient_rect(Canvas& canvas, float x, float y, float w, float h, Color colour_a, Color colour_b,
                          float opacity_a, float opacity_b);
void canvas_vertical_gradient(Canvas& canvas, float x, float y, float w, float h, Color colour_a,
                              Color colour_b, float opacity_a, float opacity_b);
void canvas_fill_diagonal_gradient(Canvas& canvas, Color colour_a, Color colour_b);
void canvas_draw_mask(Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t mask_width,
                      std::int32_t mask_height, std::span<const std::uint8_t> mask, Color colour,
                      float opacity);
void canvas_blit(Canvas& canvas, std::span<const std::uint8_t> pixels, std::int32_t source_width,
                 std::int32_t source_height, std::int32_t x, std::int32_t y, float opacity, bool use_alpha);
void canvas_draw_image(Canvas& canvas, std::span<const std::uint8_t> pixels, std::int32_t source_width,
                       std::int32_t source_height, float x, float y, float w, float h, float opacity,
                       bool use_alpha);

// canvas_draw_image at opacity 1 without source alpha onto a picture cleared
// to opaque black, without the clear: when the scaled picture covers every
// pixel of the canvas (within the clip) on the bilinear path, every pixel gets
// its colour and alpha 255, and the result is true. Otherwise nothing is drawn
// and the result is false. Lets a layer that hides everything skip the clear.
bool canvas_draw_image_opaque(Canvas& canvas, std::span<const std::uint8_t> pixels, std::int32_t source_width,
                              std::int32_t source_height, float x, float y, float w, float h);

// Darkening amounts, 0 in an ellipse around the centre, growing to the corners.
std::vector<std::uint8_t> vignette_mask(std::uint32_t width, std::uint32_t height);

// Darkens every pixel through a mask of one byte per pixel: R, G, B become
// c * f >> 8 with f = 256 - (m * strength >> 8); alpha is unchanged. The clip is
// not consulted. Does nothing unless the mask has exactly one byte per pixel
// and strength is 1..256.
void canvas_darken(Canvas& canvas, std::span<const std::uint8_t> mask, int strength);

// canvas_fill_rect(0, 0, width, height, black, opacity) followed by
// canvas_darken(mask, strength), the same pixels in one pass over the picture
// when the clip covers it (otherwise the two are done in turn).
void canvas_dim_and_darken(Canvas& canvas, float opacity, std::span<const std::uint8_t> mask, int strength);

}  // namespace vesperine
