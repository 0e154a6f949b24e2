#include "compositor/break_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositor/overlay_fixture.h"

namespace vesperine {
namespace {

using test::OverlayFixture;
using test::Px;
using test::px_of;

Px over(Px d, Color s, float opacity) {
  const int a = opacity_weight(opacity);
  auto mix = [a](int dv, int sv) { return (dv * (256 - a) + sv * a) >> 8; };
  return Px{mix(d.r, s.r), mix(d.g, s.g), mix(d.b, s.b)};
}

TEST(BreakSums, CountdownText) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> ends_at;
    double t;
    std::optional<std::string> text;
  } cases[] = {
      {1300.2, 1000.0, "05:01"},
      {5000.0, 1000.0, "66:40"},
      {1000.4, 1000.0, "00:01"},
      {1059.01, 1000.0, "01:00"},
      {1000.0, 1000.0, "Starting now"},
      {900.0, 1000.0, "Starting now"},
      {std::nullopt, 1000.0, std::nullopt},
      // A damaged end time shows the longest countdown, never an overflowed number.
      {1e300, 0.0, "9999:59"},
      {9.3e18, 0.0, "9999:59"},
      {inf, 0.0, "9999:59"},
      {-inf, 0.0, "Starting now"},
  };
  for (const Case& k : cases) EXPECT_EQ(countdown_text(k.ends_at, k.t), k.text) << (k.ends_at ? *k.ends_at : -1);
}

TEST(BreakSums, AdTurnsRotateWithAMinimumPeriodAndCrossFade) {
  struct Case {
    double elapsed;
    float ad_seconds;
    std::size_t n;
    std::size_t index;
    bool fading;
    std::size_t previous;
    float fade_in;
  } cases[] = {
      {0.0, 8, 3, 0, false, 0, 1},
      {7.9, 8, 3, 0, false, 0, 1},
      {8.0, 8, 3, 1, false, 0, 1},  // not yet past the first period
      {8.35, 8, 3, 1, true, 0, 0.5f},
      {8.71, 8, 3, 1, false, 0, 1},
      {16.1, 8, 3, 2, true, 1, 0.1f / 0.7f},
      {24.0, 8, 3, 0, true, 2, 0},  // ad 0 returns, fading in over ad 2
      {-5.0, 8, 3, 0, false, 0, 1},  // before t0: the first ad
      {2.1, 0.5f, 3, 1, true, 0, 0.1f / 0.7f},  // 0.5 s is taken as 2
      {2.1, std::numeric_limits<float>::quiet_NaN(), 3, 1, true, 0, 0.1f / 0.7f},
      {2.1, 2, 1, 0, true, 0, 0.1f / 0.7f},  // one ad fades in over itself
  };
  for (const Case& k : cases) {
    const AdTurn turn = ad_turn(k.elapsed, k.ad_seconds, k.n);
    EXPECT_EQ(turn.index, k.index) << k.elapsed;
    EXPECT_EQ(turn.fading, k.fading) << k.elapsed;
    if (k.fading) {
      EXPECT_EQ(turn.previous, k.previous) << k.elapsed;
      EXPECT_NEAR(turn.fade_in, k.fade_in, 1e-5) << k.elapsed;
    }
  }
  EXPECT_NEAR(ease_out(ad_turn(8.35, 8, 3).fade_in), 0.875f, 1e-6);
  // A break left on for ever still names one of the ads.
  EXPECT_LT(ad_turn(1e300, 8, 3).index, 3u);
  EXPECT_LT(ad_turn(std::numeric_limits<double>::infinity(), 8, 3).index, 3u);
}

struct BreakFixture : OverlayFixture {
  BreakFixture() {
    BreakScene& brk = live.brk;
    brk.place = Where{true, true};
    brk.show = test::shown_at(100.0);
    brk.ends_at = std::nullopt;
    brk.ad_seconds = 8;
    brk.ads = {AdItem::image("a.png"), AdItem::image("b.png"), AdItem::image("c.png")};
    pictures.ready("a.png", test::solid_frame(64, 36, Color{200, 0, 0}));
    pictures.ready("b.png", test::solid_frame(64, 36, Color{0, 0, 200}));
    pictures.ready("c.png", test::solid_frame(64, 36, Color{0, 200, 0}));
  }
  float draw(double t, int index = 1) {
    begin();
    return draw_break_screen(c, canvas, live, index, t, &pictures, &players);
  }
};

TEST(BreakScreenDrawing, PictureAdsCrossFadeAndTheDotFollowsTheAdOnAir) {
  BreakFixture f;
  const Px red{200, 0, 0}, blue{0, 0, 200}, green{0, 200, 0};
  const float s = f.s();
  const float dot_y = 720 - 118 * s - 22 * s + 4 * s;
  auto dot_x = [&](int k) { return 640 + (k - 1) * 18 * s; };

  EXPECT_FLOAT_EQ(f.draw(101.0), 1.0f);
  EXPECT_TRUE(f.c.animating);
  EXPECT_EQ(f.at(640, 200), red);
  EXPECT_EQ(f.at(dot_x(0), dot_y), px_of(kAmber));
  EXPECT_NE(f.at(dot_x(1), dot_y), px_of(kAmber));

  // 8.35 s in: ad 1 (its black backdrop, then its picture) stands at ease_out(0.5) = 0.875 over ad 0.
  f.draw(108.35);
  EXPECT_EQ(f.at(640, 200), over(over(red, kBlack, 0.875f), Color{0, 0, 200}, 0.875f));
  EXPECT_NE(f.at(dot_x(0), dot_y), px_of(kAmber));
  EXPECT_EQ(f.at(dot_x(1), dot_y), px_of(kAmber));
  f.draw(108.7);
  EXPECT_EQ(f.at(640, 200), blue);
  f.draw(117.0);
  EXPECT_EQ(f.at(640, 200), green);
  // 24 s in: ad 0 comes back over ad 2.
  f.draw(124.0 + 0.35);
  EXPECT_EQ(f.at(640, 200), over(over(green, kBlack, 0.875f), Color{200, 0, 0}, 0.875f));

  // A picture still loading shows black.
  f.pictures.images.erase("a.png");
  f.c.prepared.clear();
  f.draw(101.0);
  EXPECT_EQ(f.at(640, 200), (Px{0, 0, 0}));
}

TEST(BreakScreenDrawing, BandSitsAboveTheTickerWithTheCountdownPill) {
  BreakFixture f;
  f.live.brk.ends_at = 100.0 + 300.2;
  f.live.brk.ads = {AdItem::image("a.png")};  // one ad: no dots
  const float s = f.s();
  f.draw(100.0 + 0.9);
  float bt = 720 - 118 * s;
  EXPECT_EQ(f.at(5, bt + 1), px_of(kAmber));              // the amber top line
  EXPECT_EQ(f.at(5, bt + 10), over(Px{200, 0, 0}, kInk, 0.88f));
  EXPECT_EQ(f.at(5, bt - 62), (Px{200, 0, 0}));            // above the soft shadow
  EXPECT_FALSE(f.any_colour(px_of(kAmber), 600, static_cast<int>(bt - 30), 680, static_cast<int>(bt - 10)));

  // The pill ends at 95 % of the width and is as wide as the countdown text plus 44.
  const float tw = measure_text(f.c.text_engine, kFaceFigtreeBold, 36 * s, "05:00");
  const float px = 0.95f * 1280 - (44 * s + tw);
  EXPECT_EQ(f.at(0.95f * 1280 - 3, bt + 30 + 31), px_of(kAmber));
  EXPECT_EQ(f.at(0.95f * 1280 + 2, bt + 30 + 31), over(Px{200, 0, 0}, kInk, 0.88f));
  EXPECT_EQ(f.at(px + 3, bt + 30 + 31), px_of(kAmber));
  EXPECT_EQ(f.at(px - 2, bt + 30 + 31), over(Px{200, 0, 0}, kInk, 0.88f));

  // With the ticker up, the band moves up with it.
  f.begin();
  f.c.ticker_height = 44 * s;
  draw_break_screen(f.c, f.canvas, f.live, 1, 100.9, &f.pictures, &f.players);
  bt -= 44 * s;
  EXPECT_EQ(f.at(5, bt + 1), px_of(kAmber));
  EXPECT_EQ(f.at(5, bt - 62), (Px{200, 0, 0}));
}

TEST(BreakScreenDrawing, WithoutAdsTheGradientCarriesALargeCountdown) {
  BreakFixture f;
  f.live.brk.ads.clear();
  f.live.brk.message = "";
  f.live.brk.sub = "";
  f.live.brk.ends_at = 400.2;
  f.draw(101.0);
  // Only the countdown is amber: large, centred at 0.58 H.
  const float y = 0.58f * 720;
  EXPECT_TRUE(f.any_near(px_of(kAmber), 560, static_cast<int>(y), 720, static_cast<int>(y + 96)));
  EXPECT_FALSE(f.any_near(px_of(kAmber), 0, 0, 1280, static_cast<int>(y)));
  // The gradient is darkened by the vignette in the corners, not in the middle.
  const Px middle = f.at(640, 100);
  EXPECT_GT(middle.r, 0);
  EXPECT_LT(f.at(0, 0).r + f.at(0, 0).b, 28 + 58);

  // Without an end time there is no countdown.
  f.live.brk.ends_at = std::nullopt;
  f.draw(101.0);
  EXPECT_FALSE(f.any_near(px_of(kAmber), 0, 0, 1280, 720));
}

TEST(BreakScreenDrawing, FadesOverPointEightSecondsAndOnlyWherePlaced) {
  BreakFixture f;
  f.live.brk.place = Where{false, true};
  EXPECT_FLOAT_EQ(f.draw(100.4, 0), 0.0f);
  EXPECT_FALSE(f.c.animating);
  EXPECT_FLOAT_EQ(f.draw(100.4, 1), 0.875f);
  // Hidden at 200: fading out on the same curve backwards, showing the first ad again.
  f.live.brk.show = test::shown_at(200.0, false);
  EXPECT_FLOAT_EQ(f.draw(200.4), 0.875f);
  EXPECT_EQ(f.at(640, 200), (Px{175, 0, 0}));
  EXPECT_TRUE(f.c.animating);
  EXPECT_FLOAT_EQ(f.draw(200.8), 0.0f);
  EXPECT_FALSE(f.c.animating);
}

TEST(BreakScreenDrawing, CoversEverythingOnceFullyIn) {
  BreakFixture f;
  f.live.brk.place = Where{false, true};
  EXPECT_FALSE(break_screen_covers(f.live.brk, 1, 100.5));  // still fading in
  EXPECT_TRUE(break_screen_covers(f.live.brk, 1, 100.8));
  EXPECT_FALSE(break_screen_covers(f.live.brk, 0, 100.8));  // not placed on the screen
  f.live.brk.show = test::shown_at(200.0, false);
  EXPECT_FALSE(break_screen_covers(f.live.brk, 1, 200.01));  // fading out
  // Whatever the ads, a break that covers leaves nothing of the picture below.
  f.live.brk.show = test::shown_at(100.0);
  const std::vector<std::vector<AdItem>> ad_lists = {
      {}, {AdItem::image("a.png")}, {AdItem::image("missing.png")}, {AdItem::video("none.mp4")},
      {AdItem::text("Title", "Body", Color{10, 20, 30})}};
  for (const auto& ads : ad_lists) {
    f.live.brk.ads = ads;
    f.begin(Color{1, 250, 3});
    draw_break_screen(f.c, f.canvas, f.live, 1, 100.9, &f.pictures, &f.players);
    EXPECT_FALSE(f.any_colour(Px{1, 250, 3}, 0, 0, 1280, 720)) << (ads.empty() ? "none" : ads[0].path + ads[0].title);
  }
}

TEST(BreakScreenDrawing, TextAndVideoAds) {
  BreakFixture f;
  f.live.brk.ads = {AdItem::text("Youth night", "Friday at seven", Color{60, 90, 160}), AdItem::video("clip.mp4")};
  f.draw(101.0);
  // The text ad's gradient starts at its colour in the top left, darkened there by the vignette.
  const Px corner = f.at(0, 0);
  EXPECT_LE(corner.b, 160);
  EXPECT_GT(corner.b, corner.r);
  // Title, amber bar and body fill the part above the band.
  EXPECT_TRUE(f.any_near(Px{255, 255, 255}, 128, 100, 1152, 480));
  EXPECT_TRUE(f.any_colour(px_of(kAmber), 600, 200, 680, 480));

  // The video ad is asked for looping and with its sound.
  f.players.frames["v:11:clip.mp4"] = test::solid_frame(1280, 720, Color{9, 99, 199});
  f.draw(109.0);
  EXPECT_TRUE(f.players.asked.count("v:11:clip.mp4"));
  EXPECT_EQ(f.at(640, 100), (Px{9, 99, 199}));
}

}  // namespace
}  // namespace vesperine
