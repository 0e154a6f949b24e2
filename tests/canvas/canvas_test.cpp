/*
 * Checks the drawing primitives of an RGBA canvas down to exact pixel bytes. Most tests draw on a
 * small canvas and then read single pixels with at, measure the touched area with changed_box, or
 * compare with a second canvas drawn another way. Expected colours follow integer blending with a
 * weight from 0 to 256: (old * (256 - weight) + new * weight) >> 8. Blending leaves the canvas
 * alpha alone, while opaque copies and the diagonal gradient set it to 255. Scaled pictures are
 * compared with a slow, direct version of the filter rules.
 */
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vesperine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Color kWhite{255, 255, 255};

// Channels are int so that failure messages print numbers; a uint8_t would be printed as a
// character.
struct Px {
  int r, g, b, a;
  friend bool operator==(const Px&, const Px&) = default;
};
std::ostream& operator<<(std::ostream& o, const Px& p) {
  return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Pixels lie row by row, four bytes each, with no padding. There is no bounds check, so x and y
// must lie inside the canvas.
Px at(const Canvas& c, int x, int y) {
  const std::uint8_t* p = c.pixels.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Columns and rows touched, as a bounding box of pixels that differ from `before`.
struct Box {
  // x1 and y1 are one past the last touched pixel, so a single pixel at (1, 0) is {1, 0, 2, 1}.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "[" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << ")";
}
// Needs a copy of the pixels taken from the same canvas before drawing. A pixel overwritten with
// its old value does not count as touched, so the tests draw in colours that differ from the
// background.
Box changed_box(const Canvas& c, const std::vector<std::uint8_t>& before) {
  // Starts inside out, with the minimum huge and the maximum at -1, so the first changed pixel
  // sets all four sides.
  Box b{1 << 30, 1 << 30, -1, -1};
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        const std::size_t i = (static_cast<std::size_t>(y) * c.width + x) * 4 + ch;
        if (c.pixels[i] != before[i]) {
          b.x0 = std::min<int>(b.x0, x);
          b.y0 = std::min<int>(b.y0, y);
          b.x1 = std::max<int>(b.x1, x + 1);
          b.y1 = std::max<int>(b.y1, y + 1);
        }
      }
  // x1 is still -1 when nothing changed. The all-zero box then matches the {} entries in the
  // tables.
  if (b.x1 < 0) return Box{};
  return b;
}

// The same size and seed give the same bytes, which lets a test build two equal canvases. Alpha is
// random too.
std::vector<std::uint8_t> random_picture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 4);
  for (auto& v : p) v = static_cast<std::uint8_t>(rng());
  return p;
}

TEST(CanvasConversions, RoundHalfAwayAndSaturate) {
  // Halves go away from zero in both directions, NaN becomes 0, and values outside the 32-bit
  // range stop at its ends. Casting such floats straight to int would be undefined behaviour.
  EXPECT_EQ(round_to_i32(0.5f), 1);
  EXPECT_EQ(round_to_i32(-0.5f), -1);
  EXPECT_EQ(round_to_i32(1.49f), 1);
  EXPECT_EQ(round_to_i32(kNaN), 0);
  EXPECT_EQ(round_to_i32(kInf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(round_to_i32(-kInf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(round_to_i32(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(round_to_i32(-3e9f), std::numeric_limits<std::int32_t>::min());
}

TEST(CanvasConversions, OpacityWeight) {
  // The weight is opacity * 256 with the fraction cut off: 0.999 gives 255.7 and so 255, and 0.003
  // gives 0.77 and so 0. Only an opacity of 1 or more reaches 256.
  const std::pair<float, int> cases[] = {{0.0f, 0}, {-1.0f, 0},  {kNaN, 0},    {0.5f, 128}, {0.999f, 255},
                                         {1.0f, 256}, {7.0f, 256}, {kInf, 256}, {-kInf, 0}, {0.003f, 0}};
  for (auto [op, w] : cases) EXPECT_EQ(opacity_weight(op), w) << op;
}

TEST(CanvasFill, BlendRulesAndAlphaUntouched) {
  struct Case {
    float opacity;
    Px expect;
  };
  // A new canvas is all zeros, so a channel ends as colour * weight >> 8. At weight 255, 200
  // becomes 51000 >> 8 = 199; only weight 256 reproduces the colour exactly.
  const Case cases[] = {
      {1.0f, {200, 100, 50, 0}},  // exact colour, alpha stays 0
      {0.5f, {100, 50, 25, 0}},   // weight 128
      {0.999f, {199, 99, 49, 0}}, // weight 255, never 256
      {0.0f, {0, 0, 0, 0}},
      {kNaN, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    Canvas c(4, 4);
    canvas_fill_rect(c, 0, 0, 4, 4, Color{200, 100, 50}, k.opacity);
    EXPECT_EQ(at(c, 2, 2), k.expect) << k.opacity;
  }
  Canvas c(2, 1);
  canvas_fill_rect(c, 0, 0, 2, 1, kWhite, 0.5f);
  EXPECT_EQ(at(c, 0, 0).r, 127);
  canvas_fill_rect(c, 0, 0, 2, 1, Color{0, 0, 0}, 1.0f);
  canvas_fill_rect(c, 0, 0, 2, 1, kWhite, 0.999f);
  // Even white stays one short at weight 255: 255 * 255 >> 8 = 254.
  EXPECT_EQ(at(c, 1, 0).r, 254);
}

TEST(CanvasFill, SpansRoundEachEdgeAndClip) {
  struct Case {
    float x, y, w, h;
    Box box;
  };
  // Both edges are rounded on their own and then cut to the 8 x 8 canvas. At x = 3e9 both edges
  // saturate to the same largest integer, so the span is empty; an infinite width saturates too
  // and is cut to 8.
  const Case cases[] = {
      {0.5f, 0, 1, 1, {1, 0, 2, 1}},       // round(0.5) = 1, round(1.5) = 2
      {-0.5f, 0, 1, 1, {0, 0, 1, 1}},      // starts at -1, raised to 0 by the clip
      {0.4f, 0.4f, 1.2f, 1.2f, {0, 0, 2, 2}}, // far edge is round(x + w), not round(x) + round(w)
      {2.5f, 2.5f, 0.4f, 5, {}},           // round(2.9) = 3 = round(2.5): empty
      {-100, -100, 1000, 1000, {0, 0, 8, 8}},
      {kNaN, 0, 3, 1, {}},                 // NaN taken as 0, and so is NaN + w
      {0, 0, kNaN, 1, {}},
      {0, 0, kInf, 1, {0, 0, 8, 1}},
      {-kInf, 0, kInf, 1, {}},             // -inf + inf is NaN: far edge 0
      {3e9f, 0, 1, 1, {}},
      {-3e9f, 0, 3e9f, 1, {}},
  };
  for (const Case& k : cases) {
    Canvas c(8, 8);
    const auto before = c.pixels;
    canvas_fill_rect(c, k.x, k.y, k.w, k.h, kWhite, 1.0f);
    EXPECT_EQ(changed_box(c, before), k.box) << k.x << " " << k.y << " " << k.w << " " << k.h;
  }
}

TEST(CanvasClip, SetClipRoundsAndClamps) {
  Canvas c(1280, 720);
  // The arguments are two corners, not a corner and a size: 5000 is the right edge, cut to 1280,
  // and 10.5 rounds up to 11.
  canvas_set_clip(c, -5, 10.5f, 5000, 20);
  EXPECT_EQ(c.clip.x0, 0);
  EXPECT_EQ(c.clip.y0, 11);
  EXPECT_EQ(c.clip.x1, 1280);
  EXPECT_EQ(c.clip.y1, 20);
  // NaN counts as 0, so the bottom edge lands on the top edge and the clip is empty.
  canvas_set_clip(c, kNaN, -kInf, kInf, kNaN);
  EXPECT_EQ(c.clip.x0, 0);
  EXPECT_EQ(c.clip.y0, 0);
  EXPECT_EQ(c.clip.x1, 1280);
  EXPECT_EQ(c.clip.y1, 0);
}

TEST(CanvasClip, InvertedClipStopsEveryPrimitiveButTheDiagonalGradient) {
  Canvas c(200, 100);
  const auto src = random_picture(64, 64, 1);
  const std::vector<std::uint8_t> mask(64 * 64, 255);
  // The left edge, 100, lies right of the right edge, 50. The clip is kept inverted, and a
  // primitive has to treat it as empty rather than swap the edges.
  canvas_set_clip(c, 100, 0, 50, 100);
  const auto before = c.pixels;
  canvas_fill_rect(c, 0, 0, 200, 100, kWhite, 1);
  canvas_round_rect(c, 0, 0, 200, 100, 10, kWhite, 1);
  canvas_gradient_rect(c, 0, 0, 200, 100, kWhite, kWhite, 1, 1);
  canvas_vertical_gradient(c, 0, 0, 200, 100, kWhite, kWhite, 1, 1);
  canvas_draw_mask(c, 60, 0, 64, 64, mask, kWhite, 1);
  canvas_blit(c, src, 64, 64, 60, 0, 1, false);
  canvas_draw_image(c, src, 64, 64, 0, 0, 200, 100, 1, false);
  // Shrinking 64 x 64 to 20 x 10 takes the box filter, while the call before it enlarges and takes
  // the bilinear one, so both paths meet the inverted clip.
  canvas_draw_image(c, src, 64, 64, 0, 0, 20, 10, 1, false);
  EXPECT_EQ(c.pixels, before);
  canvas_fill_diagonal_gradient(c, Color{1, 2, 3}, Color{4, 5, 6});
  EXPECT_EQ(changed_box(c, before), (Box{0, 0, 200, 100}));
}

TEST(CanvasClip, EveryPrimitiveStaysInsideTheClip) {
  Canvas c(64, 48);
  const auto src = random_picture(40, 40, 2);
  const std::vector<std::uint8_t> mask(40 * 40, 200);
  canvas_set_clip(c, 10, 12, 30, 20);
  const auto before = c.pixels;
  canvas_fill_rect(c, 0, 0, 64, 48, kWhite, 0.7f);
  canvas_round_rect(c, 0, 0, 64, 48, 12, kWhite, 1);
  canvas_gradient_rect(c, 0, 0, 64, 48, kWhite, Color{9, 9, 9}, 1, 0.5f);
  canvas_vertical_gradient(c, 0, 0, 64, 48, kWhite, Color{9, 9, 9}, 1, 0.5f);
  canvas_draw_mask(c, -5, -5, 40, 40, mask, kWhite, 1);
  canvas_blit(c, src, 40, 40, -3, -3, 1, false);
  canvas_draw_image(c, src, 40, 40, -7, -7, 100, 90, 0.6f, true);
  // 40 / 20 = 2 in both directions selects the box filter; the draw before it enlarges with the
  // bilinear one.
  canvas_draw_image(c, src, 40, 40, 5, 5, 20, 20, 1, false);
  const Box b = changed_box(c, before);
  EXPECT_GE(b.x0, 10);
  EXPECT_GE(b.y0, 12);
  EXPECT_LE(b.x1, 30);
  EXPECT_LE(b.y1, 20);
  // The exact box also proves that drawing reached all four clip edges, which the bounds above
  // would not show if nothing had been drawn.
  EXPECT_EQ(b, (Box{10, 12, 30, 20}));
}

// A write past the pixels shows in a sanitizer build (and often as heap damage without one).
TEST(CanvasClip, AClipSetByHandStillStaysInsideThePicture) {
  Canvas c(8, 4);
  // Writing the field directly bypasses the clamping in canvas_set_clip, so the primitives
  // themselves must limit their spans to the picture.
  c.clip = CanvasClip{-100, -100, 1000, 1000};
  const auto src = random_picture(20, 20, 3);
  canvas_fill_rect(c, -50, -50, 100, 100, kWhite, 0.5f);
  canvas_blit(c, src, 20, 20, -5, -5, 1, false);
  canvas_draw_image(c, src, 20, 20, -5, -5, 30, 30, 1, true);
  EXPECT_EQ(c.pixels.size(), 8u * 4u * 4u);
  // The 255 comes from the opaque blit, which covers columns -5 to 14 and so the whole canvas. The
  // fill before it and the blended image after it leave alpha as it was.
  EXPECT_EQ(at(c, 7, 3).a, 255);
}

TEST(CanvasRoundRect, SmallRadiiFallBackToPlainRectangles) {
  struct Case {
    float w, h, radius;
  };
  // A radius below 1 or a side below 2 gives a plain rectangle. A NaN height fails such
  // comparisons as well, and must still end like the plain fill.
  const Case cases[] = {{10, 10, 0.9f}, {1.9f, 10, 5}, {10, 10, -3}, {10, kNaN, 5}};
  for (const Case& k : cases) {
    Canvas a(16, 16), b(16, 16);
    canvas_round_rect(a, 2, 3, k.w, k.h, k.radius, kWhite, 0.8f);
    canvas_fill_rect(b, 2, 3, k.w, k.h, kWhite, 0.8f);
    EXPECT_EQ(a.pixels, b.pixels) << k.w << " " << k.radius;
  }
}

TEST(CanvasRoundRect, EdgeCoverageAndRadiusLimit) {
  Canvas c(40, 40);
  canvas_round_rect(c, 10.25f, 10, 20, 20, 4, kWhite, 1);
  // Left edge column 10 is three quarters covered: weight trunc(0.75 * 256) = 192.
  EXPECT_EQ(at(c, 10, 20).r, (255 * 192) >> 8);
  EXPECT_EQ(at(c, 11, 20).r, 255);
  EXPECT_EQ(at(c, 20, 20).a, 0);
  // Corners are cut, the middle of each side is full.
  EXPECT_EQ(at(c, 10, 10).r, 0);
  // The top edge lies on a whole pixel row, so away from the corners row 10 is fully covered.
  EXPECT_EQ(at(c, 20, 10).r, 255);

  // A radius beyond half the shorter side acts as that half: same pixels.
  Canvas a(40, 40), b(40, 40);
  // Half the shorter side is 10 / 2 = 5, so radius 50 must act like the 5 in the next call.
  canvas_round_rect(a, 5, 5, 30, 10, 50, kWhite, 1);
  canvas_round_rect(b, 5, 5, 30, 10, 5, kWhite, 1);
  EXPECT_EQ(a.pixels, b.pixels);
  // Opacity is not clamped per pixel, but the weight never exceeds 256.
  Canvas d(40, 40);
  canvas_round_rect(d, 5, 5, 30, 30, 6, Color{10, 20, 30}, 3.0f);
  // Opacity 3 must still give weight 256 and the exact colour; a larger weight would make 256 -
  // weight negative in the blend.
  EXPECT_EQ(at(d, 20, 20), (Px{10, 20, 30, 0}));
}

TEST(CanvasGradients, LeftToRightUsesColumnLeftEdges) {
  Canvas c(10, 2);
  canvas_fill_rect(c, 0, 0, 10, 2, Color{0, 0, 0}, 1);
  canvas_gradient_rect(c, 0, 0, 10, 2, Color{0, 0, 0}, Color{100, 200, 255}, 1, 1);
  EXPECT_EQ(at(c, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(c, 5, 1), (Px{50, 100, 128, 0}));  // t = 0.5, round(127.5) = 128
  // Column 9 uses t = 9 / 10, taken at its left edge, so blue is round(229.5) = 230 and the end
  // colour is never quite reached.
  EXPECT_EQ(at(c, 9, 0), (Px{90, 180, 230, 0}));
  // Opacity ramps too; weight 0 columns are skipped.
  Canvas d(10, 1);
  canvas_gradient_rect(d, 0, 0, 10, 1, kWhite, kWhite, 0, 1);
  EXPECT_EQ(at(d, 0, 0).r, 0);
  // Opacity runs from 0 to 1, so column 5 has 0.5 and weight 128, which makes white 127.
  EXPECT_EQ(at(d, 5, 0).r, (255 * 128) >> 8);
}

TEST(CanvasGradients, TopToBottomRowsGoThroughFill) {
  Canvas c(4, 10);
  canvas_vertical_gradient(c, 0, 0, 4, 10, Color{0, 0, 0}, Color{200, 100, 0}, 1, 1);
  EXPECT_EQ(at(c, 1, 0), (Px{0, 0, 0, 0}));
  // Row 5 of 10 has t = 0.5, taken at the top edge of the row just as columns use their left edge.
  EXPECT_EQ(at(c, 1, 5), (Px{100, 50, 0, 0}));
  Canvas d(1, 10);
  canvas_vertical_gradient(d, 0, 0, 1, 10, kWhite, kWhite, 1, 0);
  EXPECT_EQ(at(d, 0, 0).r, 255);  // weight 256: plain write
  EXPECT_EQ(at(d, 0, 5).r, 127);
  EXPECT_EQ(at(d, 0, 9).r, 24);  // opacity 0.1: weight 25
}

TEST(CanvasGradients, DiagonalFillsEverythingOpaque) {
  Canvas c(1280, 720);
  // The gradient is a full background and ignores this small clip: the corner pixels checked below
  // lie outside it.
  canvas_set_clip(c, 10, 10, 20, 20);
  canvas_fill_diagonal_gradient(c, Color{28, 32, 58}, Color{92, 52, 74});
  EXPECT_EQ(at(c, 0, 0), (Px{28, 32, 58, 255}));
  const Px last = at(c, 1279, 719);
  EXPECT_EQ(last.a, 255);
  EXPECT_LE(last.r, 92);
  EXPECT_GE(last.r, 90);  // falls just short of colour b
  // t = 0.55 * 640/1280 + 0.45 * 0 = 0.275 at (640, 0)
  EXPECT_EQ(at(c, 640, 0).r, static_cast<int>(std::round(28 + 64 * 0.275f)));
  // Every pixel follows the per-pixel formula (rounding half away from zero).
  for (int y = 0; y < 720; y += 37)
    for (int x = 0; x < 1280; x += 13) {
      // The shares 0.55 across and 0.45 down add up to 1, so t runs from 0 at the top left to just
      // under 1 at the bottom right. The order of the float operations matters, because a
      // different last bit could tip a value at a rounding boundary.
      const float t = std::min(static_cast<float>(x) / 1280.0f * 0.55f + static_cast<float>(y) / 720.0f * 0.45f, 1.0f);
      const Px p = at(c, x, y);
      ASSERT_EQ(p.r, static_cast<int>(std::round(28 + (92 - 28) * t))) << x << "," << y;
      ASSERT_EQ(p.g, static_cast<int>(std::round(32 + (52 - 32) * t))) << x << "," << y;
      ASSERT_EQ(p.b, static_cast<int>(std::round(58 + (74 - 58) * t))) << x << "," << y;
    }
  Canvas down(300, 200);
  // Red falls, green rises and blue stays equal, so the interpolation has to cope with negative
  // and zero differences.
  canvas_fill_diagonal_gradient(down, Color{255, 0, 7}, Color{0, 255, 7});
  EXPECT_EQ(at(down, 0, 0), (Px{255, 0, 7, 255}));
  // A canvas of width 0 has no pixels; the call must simply return.
  Canvas empty(0, 5);
  canvas_fill_diagonal_gradient(empty, kWhite, kWhite);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(CanvasMask, WeightIsOpacityTimesCoverage) {
  Canvas c(8, 4);
  const std::vector<std::uint8_t> mask = {255, 128, 0, 64, 255, 255, 255, 255};
  canvas_draw_mask(c, 2, 1, 4, 2, mask, kWhite, 1.0f);
  // At full opacity the weight is 256 * 255 >> 8 = 255, so a fully covered mask pixel gives white
  // as 254. Coverage 64 gives 255 * 64 >> 8 = 63.
  EXPECT_EQ(at(c, 2, 1).r, 254);  // weight 255, not 256
  EXPECT_EQ(at(c, 3, 1).r, 127);
  EXPECT_EQ(at(c, 4, 1).r, 0);
  EXPECT_EQ(at(c, 5, 1).r, 63);
  EXPECT_EQ(at(c, 1, 1).r, 0);
  EXPECT_EQ(at(c, 2, 2).a, 0);
  // Clipped on the left and the top: the mask is read from the right offset.
  Canvas d(4, 4);
  canvas_draw_mask(d, -1, -1, 4, 2, mask, kWhite, 1.0f);
  EXPECT_EQ(at(d, 0, 0).r, 254);  // mask index (1, 1)
  // Canvas column 2 reads mask column 3 in row 1, because the mask starts at -1 in both
  // directions.
  EXPECT_EQ(at(d, 2, 0).r, 254);
  // A mask shorter than its stated size draws nothing; so do huge offsets.
  Canvas e(4, 4);
  const auto before = e.pixels;
  // 4 x 3 needs 12 bytes and the mask has 8.
  canvas_draw_mask(e, 0, 0, 4, 3, mask, kWhite, 1.0f);
  // Adding the mask width to this offset would overflow a 32-bit int, so the span has to be worked
  // out in a wider type or limited first.
  canvas_draw_mask(e, 2147483647, 0, 4, 2, mask, kWhite, 1.0f);
  canvas_draw_mask(e, -2147483647 - 1, 0, 4, 2, mask, kWhite, 1.0f);
  EXPECT_EQ(e.pixels, before);
}

TEST(CanvasBlit, OpaqueCopyWritesAlpha) {
  Canvas c(4, 4);
  std::vector<std::uint8_t> src = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4};
  // Without source alpha and at full opacity the colours are copied as they are and alpha becomes
  // 255, even where the source holds 0.
  canvas_blit(c, src, 2, 2, 1, 1, 1.0f, false);
  EXPECT_EQ(at(c, 1, 1), (Px{10, 20, 30, 255}));
  EXPECT_EQ(at(c, 2, 1), (Px{40, 50, 60, 255}));
  EXPECT_EQ(at(c, 2, 2), (Px{1, 2, 3, 255}));
  EXPECT_EQ(at(c, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(c, 3, 1), (Px{0, 0, 0, 0}));
}

TEST(CanvasBlit, BlendsWithAndWithoutSourceAlpha) {
  std::vector<std::uint8_t> src = {200, 100, 0, 0, 200, 100, 0, 128, 200, 100, 0, 255};
  Canvas c(3, 1);
  // The alpha byte acts as the weight here, so an alpha of 255 still blends at 255 of 256 and
  // turns 200 into 199.
  canvas_blit(c, src, 3, 1, 0, 0, 1.0f, true);
  EXPECT_EQ(at(c, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(c, 1, 0), (Px{100, 50, 0, 0}));  // weight 128
  EXPECT_EQ(at(c, 2, 0), (Px{199, 99, 0, 0}));  // weight 255
  Canvas d(3, 1);
  canvas_blit(d, src, 3, 1, 0, 0, 0.5f, false);
  // Source alphas 0 and 255 give the same result, since only the opacity counts when use_alpha is
  // false.
  EXPECT_EQ(at(d, 0, 0), (Px{100, 50, 0, 0}));
  EXPECT_EQ(at(d, 2, 0), (Px{100, 50, 0, 0}));
  Canvas e(3, 1);
  canvas_blit(e, src, 3, 1, 0, 0, 0.5f, true);
  EXPECT_EQ(at(e, 1, 0), (Px{50, 25, 0, 0}));  // (128 * 128) >> 8 = 64
}

TEST(CanvasBlit, ShortBufferAndWildOffsetsDrawNothing) {
  Canvas c(8, 8);
  const auto before = c.pixels;
  // One byte less than the 64 that a 4 x 4 picture needs.
  std::vector<std::uint8_t> src(4 * 4 * 4 - 1, 255);
  canvas_blit(c, src, 4, 4, 0, 0, 1.0f, false);
  // Completes the buffer, so the next calls are turned away for their offsets and sizes and no
  // longer for its length.
  src.push_back(255);
  canvas_blit(c, src, 4, 4, 2147483647, 2147483647, 1.0f, false);
  canvas_blit(c, src, 4, 4, -2147483647 - 1, 0, 1.0f, false);
  canvas_blit(c, src, -4, 4, 0, 0, 1.0f, false);
  // 65536 x 65536 x 4 wraps to 0 in 32 bits.
  canvas_blit(c, src, 65536, 65536, 0, 0, 1.0f, false);
  EXPECT_EQ(c.pixels, before);
}

// ---- Scaled pictures, checked against a direct reading of the filter rules ----

void reference_draw_image(Canvas& c, const std::vector<std::uint8_t>& src, int sw, int sh, float x, float y, float w,
                          float h, float opacity, bool use_alpha) {
  // Recomputes each pixel from scratch, without shortcuts for speed, to serve as the expected
  // result. It has no guards of its own: the source must be at least 2 x 2 with a full buffer, and
  // w and h must be positive.
  const int a = opacity_weight(opacity);
  const int x0 = std::max(round_to_i32(x), c.clip.x0), x1 = std::min(round_to_i32(x + w), c.clip.x1);
  const int y0 = std::max(round_to_i32(y), c.clip.y0), y1 = std::min(round_to_i32(y + h), c.clip.y1);
  const float rx = sw / w, ry = sh / h;
  // The box filter needs a reduction of at least 1.6 in both directions. With ratios 1.92 and 1.08
  // the picture is still drawn bilinearly.
  const bool box = rx >= 1.6f && ry >= 1.6f;
  auto px = [&](int sx, int sy, int ch) { return int{src[(static_cast<std::size_t>(sy) * sw + sx) * 4 + ch]}; };
  for (int k = y0; k < y1; ++k)
    for (int col = x0; col < x1; ++col) {
      int v[4];
      if (box) {
        // The box is the ratio rounded up, but at least 2 and at most 4 pixels wide: 2.5 gives 3,
        // and 6.25 gives 4, which leaves some source columns unread.
        const int kx = std::clamp(static_cast<int>(std::ceil(rx)), 2, 4);
        const int ky = std::clamp(static_cast<int>(std::ceil(ry)), 2, 4);
        // The upper limit sw - kx keeps the whole box inside the source row; the next line does
        // the same for the rows.
        const int sx = std::clamp(static_cast<int>(std::trunc((col - x) * rx)), 0, sw - kx);
        const int sy = std::clamp(static_cast<int>(std::trunc((k - y) * ry)), 0, sh - ky);
        for (int ch = 0; ch < 4; ++ch) {
          int sum = 0;
          for (int j = 0; j < ky; ++j)
            for (int m = 0; m < kx; ++m) sum += px(sx + m, sy + j, ch);
          // The integer division drops the remainder, so the average rounds down.
          v[ch] = sum / (kx * ky);
        }
      } else {
        // Maps the centre of the target pixel to source coordinates. The limit sw - 2 keeps the
        // right-hand neighbour ix + 1 inside the row: for sw = 64, ix is at most 62.
        const float sx = std::clamp(((col + 0.5f) - x) * rx - 0.5f, 0.0f, static_cast<float>(sw - 2));
        const float sy = std::clamp(((k + 0.5f) - y) * ry - 0.5f, 0.0f, static_cast<float>(sh - 2));
        const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
        // The fractions are kept in 256ths. The four corner weights always add up to 256 * 256 =
        // 65536, which is why the sum is shifted by 16.
        const int fx = static_cast<int>((sx - ix) * 256), fy = static_cast<int>((sy - iy) * 256);
        for (int ch = 0; ch < 4; ++ch)
          v[ch] = ((256 - fx) * (256 - fy) * px(ix, iy, ch) + fx * (256 - fy) * px(ix + 1, iy, ch) +
                   (256 - fx) * fy * px(ix, iy + 1, ch) + fx * fy * px(ix + 1, iy + 1, ch)) >>
                  16;
      }
      int wgt = use_alpha ? (v[3] * a) >> 8 : a;
      if (wgt == 0) continue;
      wgt = std::min(wgt, 256);
      std::uint8_t* d = c.pixels.data() + (static_cast<std::size_t>(k) * c.width + col) * 4;
      // Only the three colour channels are written; the alpha of the canvas stays.
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<std::uint8_t>((d[ch] * (256 - wgt) + v[ch] * wgt) >> 8);
    }
}

TEST(CanvasDrawImage, MatchesFilterRulesOnBothPaths) {
  struct Case {
    int sw, sh;
    float x, y, w, h, opacity;
    bool use_alpha;
  };
  const Case cases[] = {
      {64, 36, 0, 0, 96, 54, 1, false},          // enlarge: bilinear
      {64, 36, -3.3f, 2.7f, 51.2f, 40.1f, 0.6f, true},
      {192, 108, 0, 0, 100, 100, 1, false},      // ratios 1.92, 1.08: bilinear
      {192, 108, 0, 0, 100, 60, 1, false},       // 1.92, 1.8: box 2 x 2
      {192, 108, 5.5f, 1.2f, 61, 35, 0.7f, true}, // ~3.1 each way: box 4 x 4
      {300, 200, -10, -10, 100, 64, 1, true},    // 3 x 4 box, clipped
      {240, 100, 0.4f, 3, 96, 50, 1, false},     // 2.5, 2: box 3 x 2
      {380, 230, -1.5f, 0, 96, 64, 0.9f, false}, // 3.96, 3.59: box 4 x 4
      {200, 130, 2, 1, 96, 64, 1, true},         // 2.08, 2.03: box 3 x 3
      {600, 300, 0, 0, 96, 64, 1, false},        // 6.25, 4.69: box 4 x 4 skipping columns
      {4000, 140, 0, 0, 96, 64, 1, false},       // 41.7, 2.19: box 4 x 3 skipping most columns
      {91, 61, 0.25f, -0.75f, 96.5f, 64.2f, 1, false},  // near one to one: bilinear
      {40, 24, -20.3f, -11.1f, 136.7f, 82.2f, 1, false}, // framed camera at zoom 1.5: bilinear
      {2, 2, 0, 0, 96, 64, 1, false},
  };
  for (const Case& k : cases) {
    const auto src = random_picture(k.sw, k.sh, static_cast<unsigned>(k.sw * 7 + k.sh));
    // Both canvases start from the same random picture, so blending with the old pixels is
    // compared too, and a stray write outside the clip shows up.
    Canvas got(96, 64, random_picture(96, 64, 99));
    Canvas want(96, 64, random_picture(96, 64, 99));
    canvas_set_clip(got, 1, 2, 90, 60);
    canvas_set_clip(want, 1, 2, 90, 60);
    canvas_draw_image(got, src, k.sw, k.sh, k.x, k.y, k.w, k.h, k.opacity, k.use_alpha);
    reference_draw_image(want, src, k.sw, k.sh, k.x, k.y, k.w, k.h, k.opacity, k.use_alpha);
    EXPECT_EQ(got.pixels, want.pixels) << k.sw << "x" << k.sh << " into " << k.w << "x" << k.h;
  }
}

TEST(CanvasDrawImage, PathChoiceAtTheEdgeCases) {
  // A picture that is one colour apart from one pixel: a 2 x 2 box lets the
  // odd pixel reach the output; bilinear at these ratios spreads it differently.
  std::vector<std::uint8_t> src(1920 * 1080 * 4, 0);
  // Sets only the alpha bytes, which makes the picture opaque black.
  for (std::size_t i = 3; i < src.size(); i += 4) src[i] = 255;
  Canvas box(1000, 600), bil(1000, 1000);
  canvas_draw_image(box, src, 1920, 1080, 0, 0, 1000, 600, 1, false);
  canvas_draw_image(bil, src, 1920, 1080, 0, 0, 1000, 1000, 1, false);
  EXPECT_EQ(at(box, 500, 300), (Px{0, 0, 0, 0}));  // drawn (RGB 0), alpha untouched
  // Set one source pixel and check which output pixel sees it.
  src[(static_cast<std::size_t>(540) * 1920 + 960) * 4] = 255;  // red at (960, 540)
  Canvas box2(1000, 600);
  canvas_draw_image(box2, src, 1920, 1080, 0, 0, 1000, 600, 1, false);
  // Box: column 500 samples sx = trunc(500 * 1.92) = 960, rows trunc(300 * 1.8) = 540: 255 / 4.
  EXPECT_EQ(at(box2, 500, 300).r, 63);
}

TEST(CanvasDrawImage, OpaqueDrawEqualsClearThenDrawOrDrawsNothing) {
  struct Case {
    int sw, sh;
    float x, y, w, h;
    bool covers;
  };
  // The opaque draw accepts a picture only if its rounded edges cover the whole canvas and it
  // takes the bilinear path. Case three passes because 0.4 rounds to 0 and 0.4 + 64.2 rounds to
  // 65; case four fails because 0.6 rounds to 1.
  const Case cases[] = {
      {64, 36, -10.2f, -5.6f, 144, 81, true},   // enlarged past every edge
      {96, 64, 0, 0, 96, 64, true},             // one to one, exactly the canvas
      {91, 61, -0.3f, 0.4f, 96.5f, 64.2f, true},  // the top row rounds to 0
      {64, 36, 0.6f, 0, 144, 81, false},        // leaves column 0
      {64, 36, -10, -10, 100, 70, false},       // stops short at the bottom right
      {300, 200, -1, -1, 100, 70, false},       // a reduction takes the box path
      {1, 36, 0, 0, 96, 64, false},             // too narrow to scale
  };
  for (const Case& k : cases) {
    const auto src = random_picture(k.sw, k.sh, static_cast<unsigned>(k.sw + 3 * k.sh));
    Canvas got(96, 64, random_picture(96, 64, 5));
    const auto before = got.pixels;
    Canvas want(96, 64);
    // The expected picture is a black canvas with alpha 255 and the ordinary draw on top of it. A
    // black fill alone would leave alpha at 0.
    canvas_fill_rect(want, 0, 0, 96, 64, Color{0, 0, 0}, 1);
    for (std::size_t i = 3; i < want.pixels.size(); i += 4) want.pixels[i] = 255;
    canvas_draw_image(want, src, k.sw, k.sh, k.x, k.y, k.w, k.h, 1, false);
    EXPECT_EQ(canvas_draw_image_opaque(got, src, k.sw, k.sh, k.x, k.y, k.w, k.h), k.covers) << k.x << " " << k.w;
    // When the draw is refused, the canvas must keep its old pixels, not a half-finished picture.
    EXPECT_EQ(got.pixels, k.covers ? want.pixels : before) << k.x << " " << k.w;
  }
  // Within a narrower clip it never covers the canvas.
  Canvas clipped(96, 64);
  // Leaves out just the last column. The rectangle drawn below is otherwise like the first case,
  // which does cover the canvas.
  canvas_set_clip(clipped, 0, 0, 95, 64);
  const auto src = random_picture(64, 36, 1);
  EXPECT_FALSE(canvas_draw_image_opaque(clipped, src, 64, 36, -10, -10, 144, 81));
}

TEST(CanvasDrawImage, RefusesTooSmallSourcesAndShortBuffers) {
  Canvas c(16, 16);
  const auto before = c.pixels;
  std::vector<std::uint8_t> src(16 * 16 * 4, 255);
  canvas_draw_image(c, src, 1, 16, 0, 0, 16, 16, 1, false);   // one pixel wide
  canvas_draw_image(c, src, 16, 16, 0, 0, 0.9f, 16, 1, false); // w < 1
  canvas_draw_image(c, src, 16, 16, 0, 0, kNaN, 16, 1, false);
  canvas_draw_image(c, src, 16, 16, kNaN, kNaN, 16, 16, 0, false);
  // 17 x 16 x 4 is 1088 bytes and the buffer has 1024.
  canvas_draw_image(c, src, 17, 16, 0, 0, 16, 16, 1, false);   // buffer too short
  canvas_draw_image(c, src, 65536, 65536, 0, 0, 16, 16, 1, false);  // size wraps in 32 bits
  // The byte count is just below 2^64, so it overflows signed 64-bit arithmetic as well.
  canvas_draw_image(c, src, 2147483647, 2147483647, 0, 0, 16, 16, 1, false);
  EXPECT_EQ(c.pixels, before);
  // Infinite rectangles stay finite inside: they draw (or not) without crashing.
  canvas_draw_image(c, src, 16, 16, -kInf, 0, kInf, 16, 1, false);
  canvas_draw_image(c, src, 16, 16, 0, 0, kInf, kInf, 1, true);
  canvas_draw_image(c, src, 16, 16, -1e30f, -1e30f, 2e30f, 2e30f, 1, false);
}

TEST(CanvasVignette, KnownValues) {
  const auto m = vignette_mask(1280, 720);
  ASSERT_EQ(m.size(), 1280u * 720u);
  auto v = [&](int x, int y) { return int{m[static_cast<std::size_t>(y) * 1280 + x]}; };
  EXPECT_EQ(v(640, 360), 0);
  EXPECT_EQ(v(0, 0), 197);
  EXPECT_EQ(v(640, 0), 63);
  EXPECT_EQ(v(0, 360), 37);
  // Two less than at (0, 0): the centre lies exactly on pixel (640, 360), so this corner is one
  // column and one row nearer to it.
  EXPECT_EQ(v(1279, 719), 195);
  EXPECT_TRUE(vignette_mask(0, 720).empty());
  EXPECT_TRUE(vignette_mask(1280, 0).empty());
}

TEST(CanvasVignette, DarkenScalesColourKeepsAlpha) {
  Canvas c(2, 1);
  canvas_fill_rect(c, 0, 0, 2, 1, Color{200, 100, 50}, 1);
  // A recognisable alpha value shows that darkening leaves that byte alone.
  c.pixels[3] = 77;
  const std::vector<std::uint8_t> mask = {255, 0};
  canvas_darken(c, mask, 166);
  // f = 256 - (255 * 166 >> 8) = 91
  EXPECT_EQ(at(c, 0, 0), (Px{(200 * 91) >> 8, (100 * 91) >> 8, (50 * 91) >> 8, 77}));
  // Mask 0 gives the factor 256, which leaves the colour exactly as it was.
  EXPECT_EQ(at(c, 1, 0), (Px{200, 100, 50, 0}));
  const auto before = c.pixels;
  // The mask needs one byte per pixel, and this canvas has two pixels.
  canvas_darken(c, std::vector<std::uint8_t>{255}, 256);  // wrong size: nothing
  EXPECT_EQ(c.pixels, before);
}

// The combined call must match the two separate steps byte for byte. Each step cuts off its own
// fraction, so multiplying both factors together first could come out one higher: 201 at weight 64
// becomes 201 * 192 >> 8 = 150 before the darkening starts.
TEST(CanvasVignette, DimAndDarkenEqualsFillThenDarken) {
  const auto mask = vignette_mask(96, 64);
  struct Case {
    float opacity;
    int strength;
    bool clipped;
  };
  // Covers no dimming, full black, strengths 0 and 256, and a clip that leaves out columns on the
  // left and rows at the bottom.
  const Case cases[] = {{0.25f, 166, false}, {1.0f, 166, false}, {0.999f, 1, false}, {0.0f, 166, false},
                        {0.6f, 256, false},  {0.4f, 0, false},   {0.5f, 102, true}};
  for (const Case& k : cases) {
    Canvas got(96, 64, random_picture(96, 64, 3)), want(96, 64, random_picture(96, 64, 3));
    if (k.clipped) {
      canvas_set_clip(got, 5, 0, 96, 60);
      canvas_set_clip(want, 5, 0, 96, 60);
    }
    canvas_dim_and_darken(got, k.opacity, mask, k.strength);
    canvas_fill_rect(want, 0, 0, 96, 64, Color{0, 0, 0}, k.opacity);
    canvas_darken(want, mask, k.strength);
    EXPECT_EQ(got.pixels, want.pixels) << k.opacity << " " << k.strength;
  }
}

}  // namespace
}  // namespace vesperine
