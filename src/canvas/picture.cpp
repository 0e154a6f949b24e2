/*
 * Scales a decoded RGBA picture to an output size and keeps only the window that will be shown.
 * prepare_picture takes the scaled size and crop from picture_geometry, passes them to
 * resize_rgba_linear and then scans the result for transparency. The resizer builds filter weights
 * per output column and row with taps_for, filters source rows horizontally and blends those rows
 * vertically. Refused input travels as an all-zero geometry, then an empty vector, then a null
 * picture. make_gradient_picture stands apart and only uses a temporary canvas.
 */
#include "canvas/picture.h"

#include <algorithm>
#include <cmath>

namespace vesperine {

PictureGeometry picture_geometry(std::uint32_t iw, std::uint32_t ih, std::uint32_t out_width,
                                 std::uint32_t out_height, PictureFit fit) {
  PictureGeometry g;
  // All-zero geometry is the refusal value; it also keeps the divisions below away from zero.
  if (iw == 0 || ih == 0 || out_width == 0 || out_height == 0) return g;
  const std::uint64_t W = out_width, H = out_height;
  // Comparing cross products picks the larger of W / iw and H / ih without rounding. For 400 x 300
  // onto 1920 x 1080, 576000 >= 432000, so the width sets the scale: 1920 x 1440, crop_top 180,
  // kept 1920 x 1080.
  if (fit == PictureFit::Cover) {
    // Exact integer arithmetic: the side that sets the scale lands exactly on
    // the output size, the other is ceil(side x scale).
    if (W * ih >= H * iw) {
      g.scaled_width = W;
      // Adding iw - 1 rounds the division up, so the free side never falls short of the output.
      // Even with the largest 32-bit sizes this sum fits in 64 bits.
      g.scaled_height = std::max<std::uint64_t>((std::uint64_t{ih} * W + iw - 1) / iw, 1);
    } else {
      g.scaled_height = H;
      g.scaled_width = std::max<std::uint64_t>((std::uint64_t{iw} * H + ih - 1) / ih, 1);
    }
    // An odd excess leaves its extra pixel on the right or bottom: 5 spare columns crop 2 on the
    // left and 3 on the right.
    g.crop_left = static_cast<std::uint32_t>(g.scaled_width > W ? (g.scaled_width - W) / 2 : 0);
    g.crop_top = static_cast<std::uint32_t>(g.scaled_height > H ? (g.scaled_height - H) / 2 : 0);
    g.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(W, g.scaled_width));
    g.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(H, g.scaled_height));
    return g;
  }
  // Contain fits the whole output, Logo a box of 20% by 12% of it. At 1920 x 1080 the logo box is
  // 384 x 129.6; a 300 x 100 logo takes the smaller factor, 1.28, and becomes 384 x 128.
  const double bw = fit == PictureFit::Logo ? 0.2 * static_cast<double>(W) : static_cast<double>(W);
  const double bh = fit == PictureFit::Logo ? 0.12 * static_cast<double>(H) : static_cast<double>(H);
  const double f = std::min(bw / iw, bh / ih);
  // Never larger than the box's whole pixels plus one: a rounding step cannot overflow.
  g.scaled_width = static_cast<std::uint64_t>(std::clamp(std::round(iw * f), 1.0, static_cast<double>(W)));
  // The lower bound keeps very flat pictures alive: 4000 x 1 contained in a width of 1920 has a
  // height of 0.48, which rounds to 0 and is raised to 1.
  g.scaled_height = static_cast<std::uint64_t>(std::clamp(std::round(ih * f), 1.0, static_cast<double>(H)));
  g.width = static_cast<std::uint32_t>(g.scaled_width);
  g.height = static_cast<std::uint32_t>(g.scaled_height);
  return g;
}

std::vector<std::uint8_t> make_gradient_picture(std::uint32_t width, std::uint32_t height, Color colour_a,
                                                Color colour_b) {
  Canvas c(width, height);
  canvas_fill_diagonal_gradient(c, colour_a, colour_b);
  // A member of a local is not moved implicitly on return; without std::move the whole buffer
  // would be copied.
  return std::move(c.pixels);
}

namespace {

// Triangle-filter taps of one output position along one axis.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Maps the centre of an output pixel into source coordinates and weights source pixels by their
// distance from it. Reducing 8 to 4, index 1 has ratio 2 and centre 3, so pixels 1 to 4 get 0.125,
// 0.375, 0.375 and 0.125.
Taps taps_for(std::uint64_t out_index, std::uint32_t src_size, std::uint64_t full_size) {
  const double ratio = static_cast<double>(src_size) / static_cast<double>(full_size);
  const double scale = std::max(ratio, 1.0);  // widen the filter when reducing
  const double centre = (static_cast<double>(out_index) + 0.5) * ratio;
  // lo stops at src_size - 1, so lo + 1 is a valid lower bound for the next clamp and at least one
  // tap remains.
  const double lo = std::clamp(std::floor(centre - scale), 0.0, static_cast<double>(src_size - 1));
  const double hi = std::clamp(std::ceil(centre + scale), lo + 1.0, static_cast<double>(src_size));
  Taps t;
  t.first = static_cast<std::uint32_t>(lo);
  const auto end = static_cast<std::uint32_t>(hi);
  double sum = 0;
  std::vector<double> w;
  w.reserve(end - t.first);
  for (std::uint32_t i = t.first; i < end; ++i) {
    const double d = std::fabs((static_cast<double>(i) + 0.5 - centre) / scale);
    const double v = std::max(0.0, 1.0 - d);
    w.push_back(v);
    sum += v;
  }
  t.weights.reserve(w.size());
  // Dividing by the sum restores a total of 1 where the picture edge cuts the triangle off;
  // otherwise borders would darken.
  for (double v : w) t.weights.push_back(static_cast<float>(sum > 0 ? v / sum : 1.0 / w.size()));
  return t;
}

}  // namespace

std::vector<std::uint8_t> resize_rgba_linear(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh,
                                             std::uint64_t full_width, std::uint64_t full_height, std::uint64_t x0,
                                             std::uint64_t y0, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  if (sw == 0 || sh == 0 || w == 0 || h == 0 || full_width == 0 || full_height == 0) return out;
  if (src.size() < std::uint64_t{sw} * sh * 4) return out;
  // Offsets are checked before being subtracted, so the unsigned differences cannot wrap, and no
  // x0 + w is formed that could overflow.
  if (x0 > full_width || w > full_width - x0 || y0 > full_height || h > full_height - y0) return out;

  std::vector<Taps> cols(w), rows(h);
  for (std::uint32_t i = 0; i < w; ++i) cols[i] = taps_for(x0 + i, sw, full_width);
  std::size_t ring = 1;
  for (std::uint32_t j = 0; j < h; ++j) {
    rows[j] = taps_for(y0 + j, sh, full_height);
    ring = std::max(ring, rows[j].weights.size());
  }
  // Consecutive source rows, up to ring of them, have different remainders, so the rows of one
  // output row do not evict each other.
  ring += 1;

  // Horizontally filtered source rows, kept in a ring indexed by source row:
  // output rows ask for ascending, overlapping ranges of source rows.
  std::vector<float> filtered(ring * w * 4);
  // -1 matches no row number, so every slot starts out unfilled.
  std::vector<std::int64_t> held(ring, -1);
  // Returns a filtered source row, computing it only if its slot holds another. With a ring of 4,
  // rows 5, 6 and 7 sit in slots 1, 2 and 3; an output row needing 6 to 8 then filters only row 8.
  // The pointer holds that row until the slot is reused.
  auto source_row = [&](std::uint32_t r) -> const float* {
    const std::size_t slot = r % ring;
    float* dst = filtered.data() + slot * w * 4;
    if (held[slot] != r) {
      const std::uint8_t* line = src.data() + static_cast<std::size_t>(r) * sw * 4;
      for (std::uint32_t i = 0; i < w; ++i) {
        float acc[4] = {0, 0, 0, 0};
        const Taps& t = cols[i];
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          const std::uint8_t* p = line + (static_cast<std::size_t>(t.first) + k) * 4;
          for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
        }
        for (int c = 0; c < 4; ++c) dst[i * 4 + c] = acc[c];
      }
      held[slot] = r;
    }
    return dst;
  };

  out.resize(static_cast<std::size_t>(w) * h * 4);
  std::vector<float> acc(static_cast<std::size_t>(w) * 4);
  for (std::uint32_t j = 0; j < h; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = rows[j];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* row = source_row(t.first + static_cast<std::uint32_t>(k));
      const float wk = t.weights[k];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * row[i];
    }
    std::uint8_t* o = out.data() + static_cast<std::size_t>(j) * w * 4;
    for (std::size_t i = 0; i < acc.size(); ++i) {
      // Sums stay in float through both passes and are rounded once here; the clamp keeps small
      // float errors inside a byte.
      o[i] = static_cast<std::uint8_t>(std::clamp(round_to_i32(acc[i]), 0, 255));
    }
  }
  return out;
}

std::shared_ptr<const PreparedPicture> prepare_picture(const RgbaFrame& decoded, std::uint32_t out_width,
                                                       std::uint32_t out_height, PictureFit fit) {
  const std::uint32_t iw = decoded.width, ih = decoded.height;
  if (iw == 0 || ih == 0 || decoded.pixels.size() < std::uint64_t{iw} * ih * 4) return nullptr;
  const PictureGeometry g = picture_geometry(iw, ih, out_width, out_height, fit);
  // Reached when the output has a zero side.
  if (g.width == 0 || g.height == 0) return nullptr;
  auto p = std::make_shared<PreparedPicture>();
  // Cover crops in source terms: only the kept window of the scaled picture is
  // ever computed, however large the whole scaled picture would be.
  p->pixels = resize_rgba_linear(decoded.pixels, iw, ih, g.scaled_width, g.scaled_height, g.crop_left, g.crop_top,
                                 g.width, g.height);
  if (p->pixels.empty()) return nullptr;
  p->width = g.width;
  p->height = g.height;
  // Starts at the first alpha byte and steps one pixel at a time. Running after the resize, it
  // judges only the kept window, and the first alpha below 250 settles it.
  for (std::size_t i = 3; i < p->pixels.size(); i += 4) {
    if (p->pixels[i] < 250) {
      p->has_alpha = true;
      break;
    }
  }
  return p;
}

}  // namespace vesperine
