/*
 * Checks picture scaling from the size arithmetic up to finished pixels. picture_geometry is held
 * to exact numbers, resize_rgba_linear to a comparison of a cropped window with the whole result
 * and to a hand-worked average, and prepare_picture, which turns a frame and a fit into the final
 * cropped pixels, to sizes, the alpha flag and null results. Buffers are tightly packed RGBA rows,
 * so indexes take the form (y * width + x) * 4.
 */
#include "canvas/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vesperine {
namespace {

TEST(PictureGeometry, FitsAndCrops) {
  struct Case {
    std::uint32_t iw, ih, W, H;
    PictureFit fit;
    PictureGeometry want;
  };
  // Cover uses the larger axis ratio and centres the crop; Contain uses the smaller and crops
  // nothing. For 4000 x 3000 the ratios are 0.32 and 0.24, so Cover gives 1280 x 960 and cuts (960
  // - 720) / 2 = 120 rows at the top. Both Logo rows reach a height of 86.4 before rounding, 3000
  // * 0.0288 and 50 * 1.728. The 20000 x 1 Contain height would be 0.064, yet a side must not drop
  // below 1.
  const Case cases[] = {
      {4000, 3000, 1280, 720, PictureFit::Cover, {1280, 960, 0, 120, 1280, 720}},  // rows 120..839 kept
      {4000, 3000, 1280, 720, PictureFit::Logo, {115, 86, 0, 0, 115, 86}},         // f = 0.0288
      {4000, 3000, 1280, 720, PictureFit::Contain, {960, 720, 0, 0, 960, 720}},
      {100, 50, 1280, 720, PictureFit::Logo, {173, 86, 0, 0, 173, 86}},            // enlarged, f = 1.728
      {1920, 1080, 1280, 720, PictureFit::Cover, {1280, 720, 0, 0, 1280, 720}},    // no off-by-one from float error
      {1280, 720, 1920, 1080, PictureFit::Cover, {1920, 1080, 0, 0, 1920, 1080}},
      {20000, 1, 1280, 720, PictureFit::Cover, {14400000, 720, 7199360, 0, 1280, 720}},
      {1, 20000, 1280, 720, PictureFit::Cover, {1280, 25600000, 0, 12799640, 1280, 720}},
      {20000, 1, 1280, 720, PictureFit::Contain, {1280, 1, 0, 0, 1280, 1}},
      {0, 10, 1280, 720, PictureFit::Cover, {}},
  };
  for (const Case& c : cases) {
    const PictureGeometry g = picture_geometry(c.iw, c.ih, c.W, c.H, c.fit);
    EXPECT_EQ(g.scaled_width, c.want.scaled_width) << c.iw << "x" << c.ih << " fit " << int(c.fit);
    EXPECT_EQ(g.scaled_height, c.want.scaled_height) << c.iw << "x" << c.ih << " fit " << int(c.fit);
    EXPECT_EQ(g.crop_left, c.want.crop_left) << c.iw << "x" << c.ih;
    EXPECT_EQ(g.crop_top, c.want.crop_top) << c.iw << "x" << c.ih;
    EXPECT_EQ(g.width, c.want.width) << c.iw << "x" << c.ih;
    EXPECT_EQ(g.height, c.want.height) << c.iw << "x" << c.ih;
  }
}

RgbaFrame random_frame(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaFrame f;
  f.width = w;
  f.height = h;
  // Widening before the multiplication keeps the byte count out of 32-bit arithmetic.
  f.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  for (auto& v : f.pixels) v = static_cast<std::uint8_t>(rng());
  return f;
}

TEST(PictureResize, WindowEqualsCropOfTheWholeResult) {
  const RgbaFrame f = random_frame(37, 23, 5);
  struct Size {
    std::uint64_t w, h;
  };
  // The sizes cover a plain copy, enlarging, shrinking, stretching one axis only, and shrinking
  // one axis while enlarging the other.
  for (Size full : {Size{37, 23}, Size{80, 50}, Size{12, 9}, Size{200, 23}, Size{5, 70}}) {
    const auto whole = resize_rgba_linear(f.pixels, 37, 23, full.w, full.h, 0, 0, static_cast<std::uint32_t>(full.w),
                                          static_cast<std::uint32_t>(full.h));
    ASSERT_EQ(whole.size(), full.w * full.h * 4);
    // The window starts off the origin on both axes: for 80 x 50 it is 40 x 25 pixels at (26, 12).
    // A resize that took its sampling positions from the window instead of the full size would
    // differ here.
    const std::uint32_t x0 = static_cast<std::uint32_t>(full.w / 3), y0 = static_cast<std::uint32_t>(full.h / 4);
    const std::uint32_t w = static_cast<std::uint32_t>(full.w / 2), h = static_cast<std::uint32_t>(full.h / 2);
    const auto part = resize_rgba_linear(f.pixels, 37, 23, full.w, full.h, x0, y0, w, h);
    ASSERT_EQ(part.size(), std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w * 4; ++x)
        ASSERT_EQ(part[(std::size_t{y} * w) * 4 + x], whole[((y0 + y) * full.w + x0) * 4 + x])
            << full.w << "x" << full.h << " at " << x << "," << y;
  }
  // Same size is a copy.
  EXPECT_EQ(resize_rgba_linear(f.pixels, 37, 23, 37, 23, 0, 0, 37, 23), f.pixels);
  // Bad windows and short buffers give nothing.
  EXPECT_TRUE(resize_rgba_linear(f.pixels, 37, 23, 10, 10, 5, 0, 6, 10).empty());
  EXPECT_TRUE(resize_rgba_linear(std::span(f.pixels).first(100), 37, 23, 10, 10, 0, 0, 10, 10).empty());
}

TEST(PictureResize, HalvingAveragesOverTheWidenedTriangle) {
  // Columns alternate 0 and 100; halving weighs four columns 1/8, 3/8, 3/8, 1/8.
  std::vector<std::uint8_t> px;
  for (int x = 0; x < 8; ++x) {
    const std::uint8_t v = x % 2 ? 100 : 0;
    px.insert(px.end(), {v, v, v, 255});
  }
  const auto half = resize_rgba_linear(px, 8, 1, 4, 1, 0, 0, 4, 1);
  ASSERT_EQ(half.size(), 16u);
  // Byte 4 is the red of output pixel 1, whose four source columns 1 to 4 hold 100, 0, 100, 0:
  // 100/8 + 300/8 = 50. Pixel 0 would reach past the left edge.
  EXPECT_EQ(half[4], 50);
  EXPECT_EQ(half[7], 255);
}

TEST(PreparedPicture, ExtremeCoverIsCroppedBeforeScaling) {
  // 20000 x 1: scaling the whole picture first would need about 41 GB.
  RgbaFrame strip;
  strip.width = 20000;
  strip.height = 1;
  strip.pixels.resize(20000 * 4);
  for (std::uint32_t x = 0; x < 20000; ++x) {
    strip.pixels[x * 4 + 0] = static_cast<std::uint8_t>(x < 10000 ? 10 : 200);
    strip.pixels[x * 4 + 3] = 255;
  }
  const auto p = prepare_picture(strip, 1280, 720, PictureFit::Cover);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 1280u);
  EXPECT_EQ(p->height, 720u);
  EXPECT_FALSE(p->has_alpha);
  // The middle of the strip: the colour change sits at the centre column.
  EXPECT_EQ(p->pixels[(0 * 1280 + 100) * 4], 10);
  // The scale is 720, so the output shows under two source columns, around the change at 10000.
  // Output column 1200 samples near source column 10000 and column 100 near 9999, each far enough
  // from the change to stay unblended.
  EXPECT_EQ(p->pixels[(719 * 1280 + 1200) * 4], 200);
}

TEST(PreparedPicture, SizesAlphaAndBadFrames) {
  RgbaFrame f = random_frame(400, 300, 9);
  // The noise also filled the alpha bytes, so they are set to opaque before has_alpha is expected
  // to be false.
  for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
  const auto contain = prepare_picture(f, 1280, 720, PictureFit::Contain);
  ASSERT_NE(contain, nullptr);
  EXPECT_EQ(contain->width, 960u);
  EXPECT_EQ(contain->height, 720u);
  EXPECT_FALSE(contain->has_alpha);
  EXPECT_EQ(contain->pixels.size(), 960u * 720u * 4u);
  for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 0;
  const auto logo = prepare_picture(f, 1280, 720, PictureFit::Logo);
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(logo->has_alpha);

  RgbaFrame bad = f;
  // The frame still claims 400 x 300 but holds only 10 bytes, so the size check must come before
  // any pixel is read.
  bad.pixels.resize(10);
  EXPECT_EQ(prepare_picture(bad, 1280, 720, PictureFit::Cover), nullptr);
  RgbaFrame empty;
  EXPECT_EQ(prepare_picture(empty, 1280, 720, PictureFit::Cover), nullptr);
}

TEST(GradientPicture, FullPictureOpaque) {
  const auto g = make_gradient_picture(64, 36, Color{28, 32, 58}, Color{92, 52, 74});
  ASSERT_EQ(g.size(), 64u * 36u * 4u);
  EXPECT_EQ(g[0], 28);
  EXPECT_EQ(g[1], 32);
  EXPECT_EQ(g[2], 58);
  for (std::size_t i = 3; i < g.size(); i += 4) ASSERT_EQ(g[i], 255);
}

}  // namespace
}  // namespace vesperine
