#include "compositor/ticker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "compositor/overlay_fixture.h"

namespace vesperine {
namespace {

using test::OverlayFixture;
using test::px_of;

TEST(TickerSums, SpeedScalesWithHeightAndHasAFloor) {
  struct Case {
    float speed;
    std::uint32_t height;
    double pixels_per_second;
  } cases[] = {
      {90, 720, 90},   {90, 1080, 135}, {0, 720, 10},   {5, 720, 10},
      {5, 1080, 15},   {240, 720, 240}, {-50, 1080, 15}, {std::numeric_limits<float>::quiet_NaN(), 720, 10},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(ticker_speed(k.speed, unit_scale(k.height)), k.pixels_per_second)
        << "speed " << k.speed << " at " << k.height;
  }
}

TEST(TickerSums, OffsetStaysSmoothAfterHoursOnAir) {
  // Ten hours after the ticker was shown, each 1/30 s tick still moves the text
  // by v/30 pixels; in single precision the product would be quantised to half pixels.
  const double v = 135.0;
  const double iw = 2345.5;
  const double t0 = 12.25;
  const double start = t0 + 10 * 3600.0;
  double previous = ticker_offset(start, t0, v, iw);
  for (int k = 1; k <= 90; ++k) {
    const double now = ticker_offset(start + k / 30.0, t0, v, iw);
    double step = now - previous;
    if (step < 0) step += iw;  // wrapped past one item
    EXPECT_NEAR(step, v / 30.0, 1e-6) << "tick " << k;
    previous = now;
  }
  // Normal durations give the plain product.
  EXPECT_DOUBLE_EQ(ticker_offset(t0 + 2.0, t0, 90.0, 1000.0), 180.0);
  EXPECT_DOUBLE_EQ(ticker_offset(t0 + 12.0, t0, 90.0, 1000.0), 80.0);
}

// How far (in pixels) the text of row y moved left between two renders: the
// shift that best lines the later picture up with the earlier one.
int best_shift(const OverlayFixture& a, const OverlayFixture& b, int y, int x0, int x1, int max_shift) {
  int best = -1;
  long best_cost = std::numeric_limits<long>::max();
  for (int d = 0; d <= max_shift; ++d) {
    long cost = 0;
    for (int x = x0; x < x1; ++x) cost += std::abs(a.at(x, y).g - b.at(x + d, y).g);
    if (cost < best_cost) {
      best_cost = cost;
      best = d;
    }
  }
  return best;
}

TEST(TickerDrawing, ScrollsAtItsSpeedInPixelsPerSecondAt720And1080Lines) {
  for (std::uint32_t h : {720u, 1080u}) {
    const std::uint32_t w = h * 16 / 9;
    OverlayFixture early(w, h), late(w, h);
    for (OverlayFixture* f : {&early, &late}) {
      f->live.ticker.show = test::shown_at(0.0);
      f->live.ticker.place = Where{true, true};
      f->live.ticker.speed = 90;
    }
    draw_ticker(early.c, early.canvas, early.live, 1, 5.0);
    draw_ticker(late.c, late.canvas, late.live, 1, 5.2);
    const float s = early.s();
    const double expected = 90.0 * s * 0.2;  // 18 px at 720, 27 px at 1080
    // Sample every text row and take the most common answer.
    int agree = 0;
    for (int row = static_cast<int>(h - 44 * s + 14 * s); row < static_cast<int>(h - 44 * s + 30 * s); ++row) {
      const int d = best_shift(late, early, row, static_cast<int>(0.3f * w), static_cast<int>(0.9f * w), 60);
      if (d == static_cast<int>(std::lround(expected))) ++agree;
    }
    EXPECT_GT(agree, 8) << "height " << h;
    EXPECT_TRUE(early.c.animating);
  }
}

TEST(TickerDrawing, StripSlidesUpLabelSitsLeftAndReservesNothingWhereNotPlaced) {
  OverlayFixture f;
  f.live.ticker.place = Where{false, true};
  f.live.ticker.show = test::shown_at(100.0);
  f.live.ticker.color = Color{10, 200, 30};
  const float s = f.s();

  // Placed on the stream only: the in-church screen shows nothing and keeps rendering idle.
  draw_ticker(f.c, f.canvas, f.live, 0, 101.0);
  EXPECT_FALSE(f.any_not(Color{0, 0, 0}, 0, 0, 1280, 720));
  EXPECT_FALSE(f.c.animating);

  draw_ticker(f.c, f.canvas, f.live, 1, 101.0);
  EXPECT_TRUE(f.c.animating);
  const float lb = measure_text(f.c.text_engine, kFaceFigtreeBold, 17 * s, "UPDATES") + 36 * s;
  EXPECT_EQ(f.at(2, 720 - 2), px_of(Color{10, 200, 30}));         // label box, bottom left
  EXPECT_EQ(f.at(2, 720 - 44 * s + 1), px_of(Color{10, 200, 30}));  // its top row
  EXPECT_EQ(f.at(2, 720 - 44 * s - 1), (test::Px{0, 0, 0}));      // nothing above the strip
  EXPECT_EQ(f.at(lb + 2, 720 - 3), (test::Px{14, 16, 25}));      // ink at 0.92 over black
  EXPECT_EQ(f.at(lb - 2, 720 - 3), px_of(Color{10, 200, 30}));

  // Halfway through the slide-up the strip's top is at H - 44s * ease_out(0.5).
  f.begin();
  draw_ticker(f.c, f.canvas, f.live, 1, 100.0 + 0.275);
  const float top = 720 - 44 * s * 0.875f;
  EXPECT_EQ(f.at(2, top + 1), px_of(Color{10, 200, 30}));
  EXPECT_EQ(f.at(2, top - 1), (test::Px{0, 0, 0}));

  // The clear view fades strip, text and label together.
  f.begin();
  f.c.clean_fade = 0.5f;
  draw_ticker(f.c, f.canvas, f.live, 1, 101.0);
  // Strip ink at 0.46 over black, then the label colour at 0.5 over that.
  EXPECT_EQ(f.at(2, 720 - 2), (test::Px{8, 104, 21}));
}

TEST(TickerDrawing, ShortTextRepeatsAcrossTheStripAndFirstItemStartsRightOfTheLabel) {
  OverlayFixture f;
  f.live.ticker.place = Where{true, true};
  f.live.ticker.text = std::string(1, 'I');  // (a plain = "I" trips a false -Wrestrict in g++ 12)
  f.live.ticker.speed = 90;
  f.live.ticker.show = test::shown_at(50.0);
  const float s = f.s();
  const float lb = measure_text(f.c.text_engine, kFaceFigtreeBold, 17 * s, "UPDATES") + 36 * s;
  const float iw = measure_text(f.c.text_engine, kFaceFigtreeSemiBold, 21 * s, "I        ");
  // 0.6 s after showing the first item has moved 54 px left of lb + 20: under the label.
  draw_ticker(f.c, f.canvas, f.live, 1, 50.6);
  const int row = static_cast<int>(720 - 44 * s + 10 * s + 0.5f * 21 * s);
  int copies = 0;
  bool inside = false;
  for (int x = 0; x < 1280; ++x) {
    const bool ink = f.at(x, row).r > 200 && f.at(x, row).b > 200;
    if (ink && !inside) {
      ++copies;
      EXPECT_GE(x, lb) << "text drawn over the label";
    }
    inside = ink;
  }
  const int expected = static_cast<int>((1280 - (lb + 20 * s - 54)) / iw);
  EXPECT_NEAR(copies, expected, 1);
  EXPECT_GT(copies, 10);
}

TEST(TickerDrawing, HiddenTickerSlidesDownAndThenStopsAnimating) {
  OverlayFixture f;
  f.live.ticker.place = Where{true, true};
  f.live.ticker.show = test::shown_at(10.0, false);
  draw_ticker(f.c, f.canvas, f.live, 0, 10.3);
  EXPECT_TRUE(f.c.animating);
  EXPECT_TRUE(f.any_not(Color{0, 0, 0}, 0, 700, 1280, 720));
  f.begin();
  draw_ticker(f.c, f.canvas, f.live, 0, 10.56);
  EXPECT_FALSE(f.c.animating);
  EXPECT_FALSE(f.any_not(Color{0, 0, 0}, 0, 0, 1280, 720));
}

}  // namespace
}  // namespace vesperine
