#include "canvas/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vesperine {

// ---- Conversions ----

std::int32_t saturate_to_i32(float whole) {
  if (!(whole == whole)) return 0;
  if (whole >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (whole <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

std::int32_t round_to_i32(float v) { return saturate_to_i32(std::round(v)); }

int opacity_weight(float opacity) {
  // Clamp before converting: a NaN opacity from a damaged file must not become a huge weight.
  if (!(opacity > 0.0f)) return 0;
  if (opacity >= 1.0f) return 256;
  return saturate_to_i32(std::trunc(opacity * 256.0f));
}

namespace {

// Clamp that sends NaN to the low end, so nothing non-finite reaches an index.
inline float clamp_f(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

inline std::uint8_t channel_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(round_to_i32(v), 0, 255));
}

inline Color mix_colour(Color a, Color b, float t) {
  return Color{channel_byte(a.r + (b.r - a.r) * t), channel_byte(a.g + (b.g - a.g) * t),
             channel_byte(a.b + (b.b - a.b) * t)};
}

struct PixelSpan {
  std::int32_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::int32_t columns() const { return x1 - x0; }
};

// Intersects a span with the clip once per call, so the row loops need no
// bounds tests. The picture's own bounds are applied too: the clip is a plain
// field, and a caller that set it by hand must still not reach past the pixels.
PixelSpan clip_span(const Canvas& c, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  PixelSpan s;
  s.x0 = static_cast<std::int32_t>(std::max<std::int64_t>({x0, c.clip.x0, 0}));
  s.y0 = static_cast<std::int32_t>(std::max<std::int64_t>({y0, c.clip.y0, 0}));
  s.x1 = static_cast<std::int32_t>(std::min<std::int64_t>({x1, c.clip.x1, std::int64_t{c.width}}));
  s.y1 = static_cast<std::int32_t>(std::min<std::int64_t>({y1, c.clip.y1, std::int64_t{c.height}}));
  return s;
}

PixelSpan rect_span(const Canvas& c, float x, float y, float w, float h) {
  return clip_span(c, round_to_i32(x), round_to_i32(y), round_to_i32(x + w), round_to_i32(y + h));
}

// ---- Pixel kernels ----
// A pixel is handled as one little-endian 32-bit word (R lowest). R and B are
// blended together in 16-bit lanes, G and A likewise; every lane's value stays
// below 65536, so the results equal the per-channel formula exactly. The row
// loops are plain and branch-free so the compiler vectorises them.

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

// The row loops below also get AVX2 and SSE4.1 builds beside the baseline
// one (plain x86-64 has no 32-bit vector multiply); the loader picks one per
// machine at start-up. Where the toolchain cannot do
// that (or with VESPERINE_BASELINE_KERNELS defined, to measure the baseline),
// the baseline loop alone is built.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(VESPERINE_BASELINE_KERNELS)
#define VESPERINE_ROW_KERNEL __attribute__((target_clones("avx2", "sse4.1", "default"))) __attribute__((noinline))
#else
#define VESPERINE_ROW_KERNEL
#endif

// Source pixels read as whole words where columns are gathered by index.
#if defined(__GNUC__)
using PixelWord = std::uint32_t __attribute__((may_alias));
#else
using PixelWord = std::uint32_t;
#endif

inline std::uint32_t load_px(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_px(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// d <- (d * (256 - w) + s * w) >> 8 on R, G, B; alpha of d kept. w in 0..256.
// Written as d * 256 + (s - d) * w per 16-bit lane: one multiply per lane pair.
// The words wrap while they are computed, but every lane's final value lies
// in 0..65280, so the result is exact. A's lane gets s = d, so it stays.
inline std::uint32_t blend_u32(std::uint32_t d, std::uint32_t s, std::uint32_t w) {
  const std::uint32_t drb = d & 0x00FF00FFu;
  const std::uint32_t dga = (d >> 8) & 0x00FF00FFu;
  const std::uint32_t srb = s & 0x00FF00FFu;
  const std::uint32_t sga = ((s >> 8) & 0x000000FFu) | (dga & 0x00FF0000u);
  const std::uint32_t rb = (((drb << 8) + (srb - drb) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t ga = ((dga << 8) + (sga - dga) * w) & 0xFF00FF00u;
  return rb | ga;
}

VESPERINE_ROW_KERNEL void fill_row_opaque(std::uint8_t* __restrict p, std::int32_t n, std::uint32_t rgb) {
  for (std::int32_t i = 0; i < n; ++i) store_px(p + 4 * i, (load_px(p + 4 * i) & 0xFF000000u) | rgb);
}

VESPERINE_ROW_KERNEL void blend_row_const(std::uint8_t* __restrict p, std::int32_t n, std::uint32_t rgb, std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), rgb, a));
}

VESPERINE_ROW_KERNEL void mask_row(std::uint8_t* __restrict p, const std::uint8_t* __restrict m, std::int32_t n,
                     std::uint32_t rgb, std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), rgb, (a * m[i]) >> 8));
}

VESPERINE_ROW_KERNEL void copy_row_opaque(std::uint8_t* __restrict p, const std::uint8_t* __restrict q, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) store_px(p + 4 * i, load_px(q + 4 * i) | 0xFF000000u);
}

VESPERINE_ROW_KERNEL void blend_row_source(std::uint8_t* __restrict p, const std::uint8_t* __restrict q, std::int32_t n,
                             std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), load_px(q + 4 * i), a));
}

VESPERINE_ROW_KERNEL void blend_row_source_alpha(std::uint8_t* __restrict p, const std::uint8_t* __restrict q, std::int32_t n,
                                   std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t s = load_px(q + 4 * i);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), s, (a * (s >> 24)) >> 8));
  }
}

// Per-column colour and weight from a table of (weight, packed colour) pairs.
VESPERINE_ROW_KERNEL void blend_row_table(std::uint8_t* __restrict p, const std::int32_t* __restrict table,
                                          std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t a = static_cast<std::uint32_t>(table[2 * i]);
    const std::uint32_t m = static_cast<std::uint32_t>(table[2 * i + 1]);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), m, a));
  }
}

// Darkening is a blend towards black: each channel becomes c * f >> 8.
VESPERINE_ROW_KERNEL void darken_row(std::uint8_t* __restrict p, const std::uint8_t* __restrict m, std::size_t n,
                                     std::uint32_t k) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t f = 256 - ((m[i] * k) >> 8);
    const std::uint32_t d = load_px(p + 4 * i);
    const std::uint32_t rb = (((d & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const std::uint32_t g = (((d & 0x0000FF00u) * f) >> 8) & 0x0000FF00u;
    store_px(p + 4 * i, rb | g | (d & 0xFF000000u));
  }
}

// Black at weight 256 - keep (each channel c * keep >> 8), then the
// darkening of darken_row, in one pass.
VESPERINE_ROW_KERNEL void dim_darken_row(std::uint8_t* __restrict p, const std::uint8_t* __restrict m, std::size_t n,
                                         std::uint32_t keep, std::uint32_t k) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t d = load_px(p + 4 * i);
    const std::uint32_t rb1 = (((d & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu;
    const std::uint32_t g1 = (((d & 0x0000FF00u) * keep) >> 8) & 0x0000FF00u;
    const std::uint32_t f = 256 - ((m[i] * k) >> 8);
    const std::uint32_t rb = ((rb1 * f) >> 8) & 0x00FF00FFu;
    const std::uint32_t g = ((g1 * f) >> 8) & 0x0000FF00u;
    store_px(p + 4 * i, rb | g | (d & 0xFF000000u));
  }
}

// One pixel's blend of R, G, B with weight w (0..256); weight 0 leaves it as it was.
inline void blend_px(std::uint8_t* q, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t w) {
  store_px(q, blend_u32(load_px(q), r | (g << 8) | (b << 16), w));
}

}  // namespace

// ---- Canvas ----

Canvas::Canvas(std::uint32_t w, std::uint32_t h) : Canvas(w, h, {}) {}

Canvas::Canvas(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px)
    : width(std::min<std::uint32_t>(w, 2147483647u)),
      height(std::min<std::uint32_t>(h, 2147483647u)),
      pixels(std::move(px)),
      clip{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)} {
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  column_table.resize(static_cast<std::size_t>(width) * 2);
  row_buffer.resize(static_cast<std::size_t>(width) * 4);
  sum_buffer.resize(static_cast<std::size_t>(width) * 16 + 16);
}

void canvas_set_clip(Canvas& c, float x0, float y0, float x1, float y1) {
  const std::int32_t w = static_cast<std::int32_t>(c.width);
  const std::int32_t h = static_cast<std::int32_t>(c.height);
  c.clip.x0 = std::clamp(round_to_i32(x0), 0, w);
  c.clip.y0 = std::clamp(round_to_i32(y0), 0, h);
  c.clip.x1 = std::clamp(round_to_i32(x1), 0, w);
  c.clip.y1 = std::clamp(round_to_i32(y1), 0, h);
}

void canvas_clear_clip(Canvas& c) {
  c.clip = CanvasClip{0, 0, static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height)};
}

void canvas_fill_rect(Canvas& c, float x, float y, float w, float h, Color colour, float opacity) {
  const int a = opacity_weight(opacity);
  if (a == 0) return;
  const PixelSpan s = rect_span(c, x, y, w, h);
  if (s.empty()) return;
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    if (a >= 256) {
      fill_row_opaque(p, s.columns(), colour.packed());
    } else {
      blend_row_const(p, s.columns(), colour.packed(), static_cast<std::uint32_t>(a));
    }
  }
}

void canvas_round_rect(Canvas& c, float x, float y, float w, float h, float radius, Color colour,
                       float opacity) {
  // fmin/fmax drop a NaN operand, so a NaN half-size (or radius) cannot poison r.
  float r = std::fmin(std::fmin(radius, w / 2.0f), h / 2.0f);
  r = std::fmax(r, 0.0f);
  if (!(r >= 1.0f)) {
    canvas_fill_rect(c, x, y, w, h, colour, opacity);
    return;
  }
  const PixelSpan s = rect_span(c, x, y, w, h);
  if (s.empty()) return;
  const float ix0 = x + r;
  const float iy0 = y + r;
  const float ix1 = std::max(x + w - r, ix0);
  const float iy1 = std::max(y + h - r, iy0);
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const float cy = static_cast<float>(k) + 0.5f;
    const float dy = cy - clamp_f(cy, iy0, iy1);
    std::uint8_t* p = c.row(k);
    for (std::int32_t col = s.x0; col < s.x1; ++col) {
      const float cx = static_cast<float>(col) + 0.5f;
      const float dx = cx - clamp_f(cx, ix0, ix1);
      const float dist = std::sqrt(dx * dx + dy * dy);
      const float coverage = clamp_f(r + 0.5f - dist, 0.0f, 1.0f);
      const int a = opacity_weight(coverage * opacity);
      if (a == 0) continue;
      blend_px(p + static_cast<std::size_t>(col) * 4, colour.r, colour.g, colour.b,
               static_cast<std::uint32_t>(a));
    }
  }
}

void canvas_gradient_rect(Canvas& c, float x, float y, float w, float h, Color colour_a, Color colour_b,
                          float opacity_a, float opacity_b) {
  const PixelSpan s = rect_span(c, x, y, w, h);
  if (s.empty()) return;
  // Colour and weight once per column: (weight << 24) | packed colour.
  std::int32_t* table = c.column_table.data();
  const float span = std::max(w, 1.0f);
  bool any = false;
  for (std::int32_t col = s.x0; col < s.x1; ++col) {
    const float t = clamp_f((static_cast<float>(col) - x) / span, 0.0f, 1.0f);
    const int a = opacity_weight(opacity_a + (opacity_b - opacity_a) * t);
    const Color m = mix_colour(colour_a, colour_b, t);
    table[2 * (col - s.x0)] = a;
    table[2 * (col - s.x0) + 1] = static_cast<std::int32_t>(m.packed());
    any = any || a > 0;
  }
  if (!any) return;
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    blend_row_table(p, table, s.columns());
  }
}

void canvas_vertical_gradient(Canvas& c, float x, float y, float w, float h, Color colour_a, Color colour_b,
                              float opacity_a, float opacity_b) {
  const PixelSpan s = rect_span(c, x, y, w, h);
  if (s.empty()) return;
  const float span = std::max(h, 1.0f);
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const float t = clamp_f((static_cast<float>(k) - y) / span, 0.0f, 1.0f);
    canvas_fill_rect(c, static_cast<float>(s.x0), static_cast<float>(k), static_cast<float>(s.columns()), 1.0f,
                     mix_colour(colour_a, colour_b, t), opacity_a + (opacity_b - opacity_a) * t);
  }
}

namespace {

// Rounds half away from zero a value known to lie in 0..255 (so the
// conversion cannot overflow), with a compare instead of a branch so that the
// row loop vectorises.
inline std::uint32_t round_byte(float v) {
  const std::int32_t whole = static_cast<std::int32_t>(v);
  const std::int32_t up = v - static_cast<float>(whole) >= 0.5f;
  return static_cast<std::uint32_t>(whole + up);
}

// No clamps are needed here: column / width and row / height are below 1, so
// t = c / w x 0.55 + r / h x 0.45 never exceeds fl(0.55 + 0.45) = 1, and a
// colour a + (b - a) x t with t in 0..1 stays between a and b.
static_assert(0.55f + 0.45f <= 1.0f, "the diagonal gradient relies on t never exceeding 1");

VESPERINE_ROW_KERNEL void diagonal_row(std::uint8_t* __restrict p, std::int32_t width, float fw, float ty, Color a,
                                       Color b) {
  const float ar = a.r, ag = a.g, ab = a.b;
  const float dr = static_cast<float>(b.r - a.r), dg = static_cast<float>(b.g - a.g),
              db = static_cast<float>(b.b - a.b);
  for (std::int32_t col = 0; col < width; ++col) {
    const float t = static_cast<float>(col) / fw * 0.55f + ty;
    store_px(p + 4 * static_cast<std::size_t>(col),
             round_byte(ar + dr * t) | (round_byte(ag + dg * t) << 8) | (round_byte(ab + db * t) << 16) |
                 0xFF000000u);
  }
}

}  // namespace

void canvas_fill_diagonal_gradient(Canvas& c, Color colour_a, Color colour_b) {
  if (c.width < 1 || c.height < 1) return;
  const float fw = static_cast<float>(c.width);
  const float fh = static_cast<float>(c.height);
  for (std::uint32_t k = 0; k < c.height; ++k) {
    diagonal_row(c.row(static_cast<std::int32_t>(k)), static_cast<std::int32_t>(c.width), fw, static_cast<float>(k) / fh * 0.45f, colour_a,
                 colour_b);
  }
}

void canvas_draw_mask(Canvas& c, std::int32_t x, std::int32_t y, std::int32_t mask_width,
                      std::int32_t mask_height, std::span<const std::uint8_t> mask, Color colour, float opacity) {
  const int a = opacity_weight(opacity);
  if (a == 0 || mask_width <= 0 || mask_height <= 0) return;
  // A mask shorter than its stated size is never read past its end.
  if (mask.size() < static_cast<std::uint64_t>(mask_width) * static_cast<std::uint64_t>(mask_height)) return;
  const PixelSpan s = clip_span(c, x, y, std::int64_t{x} + mask_width, std::int64_t{y} + mask_height);
  if (s.empty()) return;
  const std::uint32_t ua = static_cast<std::uint32_t>(a);
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const std::uint8_t* m =
        mask.data() + static_cast<std::size_t>(k - y) * static_cast<std::size_t>(mask_width) + (s.x0 - x);
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    // Coverage 0 blends at weight 0, which leaves the pixel as it is: a glyph
    // row's empty ends are skipped.
    std::int32_t b = 0, e = s.columns();
    while (b < e && m[b] == 0) ++b;
    while (e > b && m[e - 1] == 0) --e;
    if (b < e) mask_row(p + static_cast<std::size_t>(b) * 4, m + b, e - b, colour.packed(), ua);
  }
}

void canvas_blit(Canvas& c, std::span<const std::uint8_t> src, std::int32_t sw, std::int32_t sh, std::int32_t x,
                 std::int32_t y, float opacity, bool use_alpha) {
  const int a = opacity_weight(opacity);
  if (a == 0 || sw <= 0 || sh <= 0) return;
  if (src.size() < static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh) * 4) return;
  const PixelSpan s = clip_span(c, x, y, std::int64_t{x} + sw, std::int64_t{y} + sh);
  if (s.empty()) return;
  const std::uint32_t ua = static_cast<std::uint32_t>(a);
  const std::int32_t n = s.columns();
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const std::uint8_t* q =
        src.data() + (static_cast<std::size_t>(k - y) * static_cast<std::size_t>(sw) + (s.x0 - x)) * 4;
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    if (a >= 256 && !use_alpha) {
      copy_row_opaque(p, q, n);
    } else if (use_alpha) {
      blend_row_source_alpha(p, q, n, ua);
    } else {
      blend_row_source(p, q, n, ua);
    }
  }
}

namespace {

// Box average of KX x KY source pixels per destination pixel (strong
// reductions). Sums run in 16-bit lanes (at most 16 x 255), R with B and G with A.
template <int KX, int KY>
VESPERINE_ROW_KERNEL void box_row(std::uint8_t* __restrict p, const std::uint8_t* __restrict base,
                                  std::int32_t stride_px, const std::int32_t* __restrict sx_of, std::int32_t n,
                                  std::uint32_t a, bool use_alpha) {
  constexpr std::uint32_t count = KX * KY;
  const PixelWord* words = reinterpret_cast<const PixelWord*>(base);
  const std::uint32_t by_alpha = use_alpha ? 0xFFFFFFFFu : 0u;  // a select, not a branch, in the loop
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t rb = 0, ga = 0;
    for (int j = 0; j < KY; ++j) {
      for (int m = 0; m < KX; ++m) {
        const std::uint32_t q = words[sx_of[i] + j * stride_px + m];
        rb += q & 0x00FF00FFu;
        ga += (q >> 8) & 0x00FF00FFu;
      }
    }
    const std::uint32_t r = (rb & 0xFFFFu) / count, b = (rb >> 16) / count;
    const std::uint32_t g = (ga & 0xFFFFu) / count, al = (ga >> 16) / count;
    const std::uint32_t w = (((al * a) >> 8) & by_alpha) | (a & ~by_alpha);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), r | (g << 8) | (b << 16), w));
  }
}

// The box path in three contiguous passes per destination row, so that only
// one gathered load per destination pixel remains:
//   1. per source byte, the sum of the KY rows (16-bit lanes);
//   2. per source pixel, the sum of KX such column sums divided by KX x KY,
//      i.e. the box average of the box that starts there (a whole pixel);
//   3. per destination pixel, the average of the box that starts at its
//      source column, blended in.
// Boxes starting at every source column are averaged, also those no
// destination pixel uses, so this pays only while few columns are skipped;
// the sums and the integer division are the same as summing each box.

// Division of a box sum (at most count x 255) by count as a multiply and a
// shift, exact over that range.
struct BoxDivisor {
  std::uint32_t multiplier;
  int shift;
};
constexpr BoxDivisor box_divisor(std::uint32_t count) {
  int shift = 16;
  while (((std::uint64_t{1} << (shift + 1)) + count - 1) / count < 65536) ++shift;
  return BoxDivisor{static_cast<std::uint32_t>(((std::uint64_t{1} << shift) + count - 1) / count), shift};
}
constexpr bool box_divisor_exact(std::uint32_t count) {
  const BoxDivisor d = box_divisor(count);
  for (std::uint32_t sum = 0; sum <= count * 255; ++sum)
    if ((sum * d.multiplier) >> d.shift != sum / count) return false;
  return true;
}
static_assert(box_divisor_exact(4) && box_divisor_exact(6) && box_divisor_exact(8) && box_divisor_exact(9) &&
              box_divisor_exact(12) && box_divisor_exact(16));

template <int KY>
VESPERINE_ROW_KERNEL void box_column_sums(std::uint16_t* __restrict out, const std::uint8_t* __restrict top,
                                          std::size_t stride, std::int32_t bytes) {
  for (std::int32_t b = 0; b < bytes; ++b) {
    std::uint16_t sum = 0;
    for (int j = 0; j < KY; ++j) sum = static_cast<std::uint16_t>(sum + top[b + j * stride]);
    out[b] = sum;
  }
}

template <int KX, int KY>
VESPERINE_ROW_KERNEL void box_averages(std::uint8_t* __restrict out, const std::uint16_t* __restrict sums,
                                       std::int32_t bytes) {
  // In 16-bit lanes: a sum is at most 16 x 255, and the multiply keeps its high half.
  constexpr BoxDivisor d = box_divisor(KX * KY);
  for (std::int32_t b = 0; b < bytes; ++b) {
    std::uint16_t sum = 0;
    for (int m = 0; m < KX; ++m) sum = static_cast<std::uint16_t>(sum + sums[b + 4 * m]);
    const auto high = static_cast<std::uint16_t>((std::uint32_t{sum} * d.multiplier) >> 16);
    out[b] = static_cast<std::uint8_t>(high >> (d.shift - 16));
  }
}

VESPERINE_ROW_KERNEL void box_blend_row(std::uint8_t* __restrict p, const PixelWord* __restrict averages,
                                        const std::int32_t* __restrict index, std::int32_t n, std::uint32_t a,
                                        bool use_alpha) {
  const std::uint32_t by_alpha = use_alpha ? 0xFFFFFFFFu : 0u;  // a select, not a branch, in the loop
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t s = averages[index[i]];
    const std::uint32_t w = ((((s >> 24) * a) >> 8) & by_alpha) | (a & ~by_alpha);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), s, w));
  }
}

template <int KX, int KY>
void draw_image_box(Canvas& c, const PixelSpan& s, const std::uint8_t* src, std::int32_t sw, std::int32_t sh,
                    float x, float y, float rx, float ry, std::uint32_t a, bool use_alpha) {
  std::int32_t* sx_of = c.column_table.data();
  const float max_sx = static_cast<float>(sw - KX);
  const float max_sy = static_cast<float>(sh - KY);
  for (std::int32_t col = s.x0; col < s.x1; ++col) {
    sx_of[col - s.x0] =
        saturate_to_i32(clamp_f(std::trunc((static_cast<float>(col) - x) * rx), 0.0f, max_sx));
  }
  const std::int32_t n = s.columns();
  const std::size_t stride = static_cast<std::size_t>(sw) * 4;
  // Box starts never decrease from left to right, so the first and last columns bound them.
  const std::int32_t first = sx_of[0];
  const std::int32_t starts = sx_of[n - 1] - first + 1;
  // A 2 x 2 box gathers only four pixels, which the plain row does about as fast.
  const bool by_rows = KX * KY > 4 && static_cast<std::size_t>(starts) + KX <= c.sum_buffer.size() / 4 &&
                       static_cast<std::size_t>(starts) <= c.row_buffer.size() && starts <= 2 * KX * n;
  if (by_rows) {
    for (std::int32_t i = 0; i < n; ++i) sx_of[i] -= first;
  }
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const std::int32_t sy = saturate_to_i32(clamp_f(std::trunc((static_cast<float>(k) - y) * ry), 0.0f, max_sy));
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    const std::uint8_t* top = src + static_cast<std::size_t>(sy) * stride;
    if (by_rows) {
      std::uint8_t* averages = reinterpret_cast<std::uint8_t*>(c.row_buffer.data());
      box_column_sums<KY>(c.sum_buffer.data(), top + static_cast<std::size_t>(first) * 4, stride,
                          (starts + KX - 1) * 4);
      box_averages<KX, KY>(averages, c.sum_buffer.data(), starts * 4);
      box_blend_row(p, reinterpret_cast<const PixelWord*>(averages), sx_of, n, a, use_alpha);
    } else {
      box_row<KX, KY>(p, top, sw, sx_of, n, a, use_alpha);
    }
  }
}

using BoxDrawer = void (*)(Canvas&, const PixelSpan&, const std::uint8_t*, std::int32_t, std::int32_t, float, float,
                           float, float, std::uint32_t, bool);
constexpr BoxDrawer box_drawers[3][3] = {
    {draw_image_box<2, 2>, draw_image_box<3, 2>, draw_image_box<4, 2>},
    {draw_image_box<2, 3>, draw_image_box<3, 3>, draw_image_box<4, 3>},
    {draw_image_box<2, 4>, draw_image_box<3, 4>, draw_image_box<4, 4>},
};

// Horizontal half of the bilinear filter for one source row: per destination
// column and channel, (256 - fx) * p[ix] + fx * p[ix + 1] (at most 65280),
// written as p[ix] * 256 + (p[ix + 1] - p[ix]) * fx, which needs one multiply
// per lane pair and is exact in modular arithmetic because every lane's final
// value lies in 0..65280. R and B share one word, G and A the other.
VESPERINE_ROW_KERNEL void bilinear_row(const std::uint8_t* __restrict src_row, const std::int32_t* __restrict ix,
                                       const std::int32_t* __restrict fxs, std::int32_t n,
                                       std::uint32_t* __restrict rb_out, std::uint32_t* __restrict ga_out) {
  const PixelWord* words = reinterpret_cast<const PixelWord*>(src_row);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t fx = static_cast<std::uint32_t>(fxs[i]);
    const std::uint32_t p0 = words[ix[i]];
    const std::uint32_t p1 = words[ix[i] + 1];
    const std::uint32_t rb0 = p0 & 0x00FF00FFu;
    const std::uint32_t ga0 = (p0 >> 8) & 0x00FF00FFu;
    rb_out[i] = (rb0 << 8) + ((p1 & 0x00FF00FFu) - rb0) * fx;
    ga_out[i] = (ga0 << 8) + (((p1 >> 8) & 0x00FF00FFu) - ga0) * fx;
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VESPERINE_BASELINE_KERNELS)
#define VESPERINE_WINDOWED_BILINEAR 1
// The same horizontal half for processors with AVX2, without gathered loads:
// eight destination columns whose source pixels lie within nine neighbours
// (every enlargement, and slight reductions) take them from two contiguous
// loads and one permutation each. Other blocks, and the last columns, go
// pixel by pixel as above.
using U32x8 = std::uint32_t __attribute__((vector_size(32)));
__attribute__((target("avx2"))) __attribute__((noinline)) void bilinear_row_windowed(
    const std::uint8_t* __restrict src_row, std::int32_t source_width, const std::int32_t* __restrict ix,
    const std::int32_t* __restrict fxs, std::int32_t n, std::uint32_t* __restrict rb_out,
    std::uint32_t* __restrict ga_out) {
  const PixelWord* words = reinterpret_cast<const PixelWord*>(src_row);
  const U32x8 lo = {0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu,
                    0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu, 0x00FF00FFu};
  auto one = [&](std::int32_t i) {
    const std::uint32_t fx = static_cast<std::uint32_t>(fxs[i]);
    const std::uint32_t p0 = words[ix[i]];
    const std::uint32_t p1 = words[ix[i] + 1];
    const std::uint32_t rb0 = p0 & 0x00FF00FFu;
    const std::uint32_t ga0 = (p0 >> 8) & 0x00FF00FFu;
    rb_out[i] = (rb0 << 8) + ((p1 & 0x00FF00FFu) - rb0) * fx;
    ga_out[i] = (ga0 << 8) + (((p1 >> 8) & 0x00FF00FFu) - ga0) * fx;
  };
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::int32_t base = ix[i];
    // The source row streams in from memory; asking 2 KB ahead keeps the loads from waiting.
    __builtin_prefetch(words + base + 512);
    // Nine words from base must lie in the row and cover the block's pairs.
    if (ix[i + 7] - base > 7 || base + 9 > source_width) {
      for (std::int32_t j = i; j < i + 8; ++j) one(j);
      continue;
    }
    U32x8 index, fx, w0, w1;
    std::memcpy(&index, ix + i, sizeof index);
    std::memcpy(&fx, fxs + i, sizeof fx);
    std::memcpy(&w0, words + base, sizeof w0);
    std::memcpy(&w1, words + base + 1, sizeof w1);
    index -= static_cast<std::uint32_t>(base);
    const U32x8 p0 = __builtin_shuffle(w0, index);
    const U32x8 p1 = __builtin_shuffle(w1, index);
    const U32x8 rb0 = p0 & lo, ga0 = (p0 >> 8) & lo;
    const U32x8 rb = (rb0 << 8) + ((p1 & lo) - rb0) * fx;
    const U32x8 ga = (ga0 << 8) + (((p1 >> 8) & lo) - ga0) * fx;
    std::memcpy(rb_out + i, &rb, sizeof rb);
    std::memcpy(ga_out + i, &ga, sizeof ga);
  }
  for (; i < n; ++i) one(i);
}
#endif

// Two horizontally filtered rows (R+B words and G+A words).
struct FilteredRow {
  std::uint32_t* rb;
  std::uint32_t* ga;
};

// Vertical half: channel = ((256 - fy) * h0 + fy * h1) >> 16.
inline std::uint32_t bilinear_px(const FilteredRow& r0, const FilteredRow& r1, std::int32_t i, std::uint32_t fy,
                                 std::uint32_t* alpha) {
  const std::uint32_t gy = 256 - fy;
  const std::uint32_t rb0 = r0.rb[i], ga0 = r0.ga[i];
  const std::uint32_t rb1 = r1.rb[i], ga1 = r1.ga[i];
  const std::uint32_t r = ((rb0 & 0xFFFFu) * gy + (rb1 & 0xFFFFu) * fy) >> 16;
  const std::uint32_t b = ((rb0 >> 16) * gy + (rb1 >> 16) * fy) >> 16;
  const std::uint32_t g = ((ga0 & 0xFFFFu) * gy + (ga1 & 0xFFFFu) * fy) >> 16;
  *alpha = ((ga0 >> 16) * gy + (ga1 >> 16) * fy) >> 16;
  return r | (g << 8) | (b << 16);
}

VESPERINE_ROW_KERNEL void bilinear_blend_row(std::uint8_t* __restrict p, FilteredRow r0, FilteredRow r1,
                                             std::int32_t n, std::uint32_t fy, std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t alpha;
    const std::uint32_t s = bilinear_px(r0, r1, i, fy, &alpha);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), s, a));
  }
}

VESPERINE_ROW_KERNEL void bilinear_blend_row_alpha(std::uint8_t* __restrict p, FilteredRow r0, FilteredRow r1,
                                                   std::int32_t n, std::uint32_t fy, std::uint32_t a) {
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t alpha;
    const std::uint32_t s = bilinear_px(r0, r1, i, fy, &alpha);
    store_px(p + 4 * i, blend_u32(load_px(p + 4 * i), s, (alpha * a) >> 8));
  }
}

// Weight 256 without source alpha writes the filtered colour; alpha stays.
VESPERINE_ROW_KERNEL void bilinear_store_row(std::uint8_t* __restrict p, FilteredRow r0, FilteredRow r1,
                                             std::int32_t n, std::uint32_t fy) {
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t alpha;
    const std::uint32_t s = bilinear_px(r0, r1, i, fy, &alpha);
    store_px(p + 4 * i, s | (load_px(p + 4 * i) & 0xFF000000u));
  }
}

// The same with alpha 255, never reading the destination: a store that need
// not wait for the old pixel keeps the row streaming.
VESPERINE_ROW_KERNEL void bilinear_store_row_opaque(std::uint8_t* __restrict p, FilteredRow r0, FilteredRow r1,
                                                    std::int32_t n, std::uint32_t fy) {
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t alpha;
    const std::uint32_t s = bilinear_px(r0, r1, i, fy, &alpha);
    store_px(p + 4 * i, s | 0xFF000000u);
  }
}

// opaque: weight 256 without source alpha, and alpha set to 255 (see canvas_draw_image_opaque).
void draw_image_bilinear(Canvas& c, const PixelSpan& s, const std::uint8_t* src, std::int32_t sw, std::int32_t sh,
                         float x, float y, float rx, float ry, std::uint32_t a, bool use_alpha, bool opaque = false) {
  const std::size_t cw = c.width;
  std::int32_t* ix_of = c.column_table.data();
  std::int32_t* fx_of = c.column_table.data() + cw;
  const float max_sx = static_cast<float>(sw - 2);
  const float max_sy = static_cast<float>(sh - 2);
  const std::int32_t n = s.columns();
  for (std::int32_t col = s.x0; col < s.x1; ++col) {
    const float sx = clamp_f(((static_cast<float>(col) + 0.5f) - x) * rx - 0.5f, 0.0f, max_sx);
    const float ix = std::trunc(sx);
    ix_of[col - s.x0] = saturate_to_i32(ix);
    fx_of[col - s.x0] = saturate_to_i32(std::trunc((sx - ix) * 256.0f));
  }
  // Two filtered source rows, reused while consecutive destination rows share them.
  std::uint32_t* buf = c.row_buffer.data();
  FilteredRow rows[2] = {{buf, buf + cw}, {buf + 2 * cw, buf + 3 * cw}};
  std::int32_t have[2] = {-1, -1};
  const std::size_t stride = static_cast<std::size_t>(sw) * 4;
#if defined(VESPERINE_WINDOWED_BILINEAR)
  static const bool windowed = __builtin_cpu_supports("avx2");
#else
  constexpr bool windowed = false;
#endif
  auto filter = [&](std::int32_t iy, FilteredRow& into) {
    const std::uint8_t* row = src + static_cast<std::size_t>(iy) * stride;
#if defined(VESPERINE_WINDOWED_BILINEAR)
    if (windowed) {
      bilinear_row_windowed(row, sw, ix_of, fx_of, n, into.rb, into.ga);
      return;
    }
#endif
    bilinear_row(row, ix_of, fx_of, n, into.rb, into.ga);
  };
  for (std::int32_t k = s.y0; k < s.y1; ++k) {
    const float sy = clamp_f(((static_cast<float>(k) + 0.5f) - y) * ry - 0.5f, 0.0f, max_sy);
    const float fiy = std::trunc(sy);
    const std::int32_t iy = saturate_to_i32(fiy);
    const std::uint32_t fy = static_cast<std::uint32_t>(saturate_to_i32(std::trunc((sy - fiy) * 256.0f)));
    if (have[0] != iy) {
      if (have[1] == iy) {
        std::swap(rows[0], rows[1]);
        std::swap(have[0], have[1]);
      } else {
        filter(iy, rows[0]);
        have[0] = iy;
      }
    }
    if (have[1] != iy + 1) {
      filter(iy + 1, rows[1]);
      have[1] = iy + 1;
    }
    std::uint8_t* p = c.row(k) + static_cast<std::size_t>(s.x0) * 4;
    if (use_alpha) {
      bilinear_blend_row_alpha(p, rows[0], rows[1], n, fy, a);
    } else if (opaque) {
      bilinear_store_row_opaque(p, rows[0], rows[1], n, fy);
    } else if (a >= 256) {
      bilinear_store_row(p, rows[0], rows[1], n, fy);
    } else {
      bilinear_blend_row(p, rows[0], rows[1], n, fy, a);
    }
  }
}

}  // namespace

void canvas_draw_image(Canvas& c, std::span<const std::uint8_t> src, std::int32_t sw, std::int32_t sh, float x,
                       float y, float w, float h, float opacity, bool use_alpha) {
  const int a = opacity_weight(opacity);
  if (sw < 2 || sh < 2 || !(w >= 1.0f) || !(h >= 1.0f) || a == 0) return;
  // Sizes in 64 bits: a picture whose stated size overflows 32 bits must not pass with a short buffer.
  if (src.size() < static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh) * 4) return;
  const PixelSpan s = rect_span(c, x, y, w, h);
  if (s.empty()) return;
  const float rx = static_cast<float>(sw) / w;
  const float ry = static_cast<float>(sh) / h;
  const std::uint32_t ua = static_cast<std::uint32_t>(a);
  if (rx >= 1.6f && ry >= 1.6f) {
    const int kx = std::clamp(saturate_to_i32(std::ceil(rx)), 2, std::min(4, sw));
    const int ky = std::clamp(saturate_to_i32(std::ceil(ry)), 2, std::min(4, sh));
    box_drawers[ky - 2][kx - 2](c, s, src.data(), sw, sh, x, y, rx, ry, ua, use_alpha);
  } else {
    draw_image_bilinear(c, s, src.data(), sw, sh, x, y, rx, ry, ua, use_alpha);
  }
}

bool canvas_draw_image_opaque(Canvas& c, std::span<const std::uint8_t> src, std::int32_t sw, std::int32_t sh,
                              float x, float y, float w, float h) {
  if (sw < 2 || sh < 2 || !(w >= 1.0f) || !(h >= 1.0f)) return false;
  if (src.size() < static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh) * 4) return false;
  const PixelSpan s = rect_span(c, x, y, w, h);
  const bool whole = s.x0 == 0 && s.y0 == 0 && s.x1 == static_cast<std::int32_t>(c.width) &&
                     s.y1 == static_cast<std::int32_t>(c.height) && !s.empty();
  const float rx = static_cast<float>(sw) / w;
  const float ry = static_cast<float>(sh) / h;
  if (!whole || (rx >= 1.6f && ry >= 1.6f)) return false;
  draw_image_bilinear(c, s, src.data(), sw, sh, x, y, rx, ry, 256, false, true);
  return true;
}

std::vector<std::uint8_t> vignette_mask(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> mask;
  if (width == 0 || height == 0) return mask;
  mask.resize(static_cast<std::size_t>(width) * height);
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  for (std::uint32_t i = 0; i < height; ++i) {
    const float dy = 2.0f * (static_cast<float>(i) / fh - 0.5f);
    std::uint8_t* row = mask.data() + static_cast<std::size_t>(i) * width;
    for (std::uint32_t j = 0; j < width; ++j) {
      const float dx = 2.0f * (static_cast<float>(j) / fw - 0.5f);
      float v = (std::sqrt(0.8f * dx * dx + dy * dy) - 0.55f) / 0.9f;
      v = clamp_f(v, 0.0f, 1.0f);
      row[j] = static_cast<std::uint8_t>(saturate_to_i32(std::trunc(clamp_f(v * v * 255.0f, 0.0f, 255.0f))));
    }
  }
  return mask;
}

void canvas_dim_and_darken(Canvas& c, float opacity, std::span<const std::uint8_t> mask, int strength) {
  const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  const bool whole = c.clip.x0 == 0 && c.clip.y0 == 0 && c.clip.x1 == static_cast<std::int32_t>(c.width) &&
                     c.clip.y1 == static_cast<std::int32_t>(c.height);
  const int a = opacity_weight(opacity);
  if (!whole || a == 0 || strength <= 0 || strength > 256 || mask.size() != count) {
    canvas_fill_rect(c, 0.0f, 0.0f, static_cast<float>(c.width), static_cast<float>(c.height), Color{0, 0, 0},
                     opacity);
    canvas_darken(c, mask, strength);
    return;
  }
  // Black blended at weight a leaves c * (256 - a) >> 8 of every channel.
  dim_darken_row(c.pixels.data(), mask.data(), count, static_cast<std::uint32_t>(256 - a),
                 static_cast<std::uint32_t>(strength));
}

void canvas_darken(Canvas& c, std::span<const std::uint8_t> mask, int strength) {
  if (strength <= 0 || strength > 256) return;
  const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  if (mask.size() != count) return;
  darken_row(c.pixels.data(), mask.data(), count, static_cast<std::uint32_t>(strength));
}

}  // namespace vesperine
