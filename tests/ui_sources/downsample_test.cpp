#include <gtest/gtest.h>

#include "ui_sources/downsample.h"

namespace vesperine {
namespace {

RgbaFrame numbered(std::uint32_t w, std::uint32_t h) {
  RgbaFrame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  return f;
}

// Pixel (x, y) of the result is pixel (x * step, y * step) of the frame, opaque.
void expect_picks(const RgbaFrame& f, std::uint32_t step, const RgbaFrame& out) {
  const std::uint32_t s = step == 0 ? 1 : step;
  ASSERT_EQ(out.width, f.width / s);
  ASSERT_EQ(out.height, f.height / s);
  ASSERT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint8_t* want = f.pixels.data() + (std::size_t{y} * s * f.width + std::size_t{x} * s) * 4;
      const std::uint8_t* got = out.pixels.data() + (std::size_t{y} * out.width + x) * 4;
      ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == 255)
          << "step " << step << " size " << f.width << "x" << f.height << " at " << x << "," << y;
    }
  }
}

TEST(Downsample, ReducesByWholePixelsAndMakesOpaque) {
  RgbaFrame f{5, 3, {}};
  for (std::uint8_t i = 0; i < 15; ++i) f.pixels.insert(f.pixels.end(), {i, static_cast<std::uint8_t>(i + 100), 7, 0});
  const RgbaFrame half = downsample_rgba(f, 2);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 1u);
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{0, 100, 7, 255, 2, 102, 7, 255}));
  EXPECT_EQ(downsample_rgba(f, 0).width, 5u);   // step 0 counts as 1
  EXPECT_EQ(downsample_rgba(f, 4).height, 0u);  // smaller than the step
  // A frame shorter than its size says is not read.
  const RgbaFrame cut = downsample_rgba(RgbaFrame{64, 64, std::vector<std::uint8_t>(100)}, 2);
  EXPECT_EQ(cut.width, 0u);
  EXPECT_TRUE(cut.pixels.empty());
}

// Every step the fast rows handle and the general one, at sizes whose rows end
// inside a vector and in the middle of a step.
TEST(Downsample, PicksTheSamePixelsAtEveryStepAndOddSize) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 5}, {33, 17}, {67, 9}, {640, 360}, {1921, 3}};
  for (const auto& [w, h] : sizes) {
    const RgbaFrame f = numbered(w, h);
    for (std::uint32_t step = 0; step <= 7; ++step) expect_picks(f, step, downsample_rgba(f, step));
  }
}

TEST(Downsample, AReusedBufferFollowsEachFrameSize) {
  RgbaFrame out;
  const RgbaFrame big = numbered(130, 70), small = numbered(41, 23);
  downsample_rgba_into(big, 2, out);
  expect_picks(big, 2, out);
  downsample_rgba_into(small, 4, out);
  expect_picks(small, 4, out);
  downsample_rgba_into(big, 2, out);
  expect_picks(big, 2, out);
  downsample_rgba_into(RgbaFrame{10, 10, {1, 2}}, 2, out);
  EXPECT_EQ(out.width, 0u);
  EXPECT_TRUE(out.pixels.empty());
}

}  // namespace
}  // namespace vesperine
