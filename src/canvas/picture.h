// Pure picture helpers of the compositor: the full-picture diagonal gradient,
// the sizes and crops of prepared pictures (Cover, Contain, Logo) and a
// separable linear (triangle) resizer. No caches and no engine state here;
// the compositor keeps those.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "canvas/canvas.h"
#include "engine/services.h"

namespace vesperine {

enum class PictureFit : std::int32_t { Cover = 0, Contain = 1, Logo = 2 };

// A picture file scaled for the output, shared and never changed.
struct PreparedPicture {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;  // some pixel has alpha below 250
};

// Where a picture of iw x ih lands for an output of W x H: the size it is
// scaled to, and the part of that scaled picture that is kept.
struct PictureGeometry {
  std::uint64_t scaled_width = 0;
  std::uint64_t scaled_height = 0;
  std::uint32_t crop_left = 0;
  std::uint32_t crop_top = 0;
  std::uint32_t width = 0;   // kept size
  std::uint32_t height = 0;
};
PictureGeometry picture_geometry(std::uint32_t iw, std::uint32_t ih, std::uint32_t out_width,
                                 std::uint32_t out_height, PictureFit fit);

// A width x height RGBA picture filled by canvas_fill_diagonal_gradient.
std::vector<std::uint8_t> make_gradient_picture(std::uint32_t width, std::uint32_t height, Color colour_a,
                                                Color colour_b);

// Resizes src (sw x sh RGBA) to a virtual full size of full_width x full_height
// with a triangle filter and returns only the window (x0, y0, w, h) of that
// result, w x h RGBA. Only the source pixels the window needs are read and
// only the window is allocated, so a huge enlargement that is mostly cropped
// away costs what the window costs. Empty on invalid arguments.
std::vector<std::uint8_t> resize_rgba_linear(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh,
                                             std::uint64_t full_width, std::uint64_t full_height, std::uint64_t x0,
                                             std::uint64_t y0, std::uint32_t w, std::uint32_t h);

// Scales (and for Cover crops) a decoded picture for an output of W x H.
// Null when the frame is empty or its buffer is shorter than its size.
std::shared_ptr<const PreparedPicture> prepare_picture(const RgbaFrame& decoded, std::uint32_t out_width,
                                                       std::uint32_t out_height, PictureFit fit);

}  // namespace vesperine
