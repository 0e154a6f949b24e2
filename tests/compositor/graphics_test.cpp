/*
 * Checks the overlay drawing twice over: first the sums for motion, position and caption timing as
 * plain numbers, then the drawn pixels at points derived from the same sums. A drawing test sets
 * up the fixture's live state, calls one draw function at a chosen time and probes the canvas a
 * pixel or two on either side of an expected edge. Showables marked with kLongAgo are at rest,
 * while a show time close to the draw time catches them in motion. The last test renders whole
 * scenes through render_output and checks just that the picture files were written.
 */
#include "compositor/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "compositor/overlay_fixture.h"
#include "compositor/render_output.h"
#include "platform/folders.h"
#include "support/picture_file.h"

namespace vesperine {
namespace {

using test::OverlayFixture;
using test::Px;
using test::px_of;

constexpr Px kBlackPx{0, 0, 0};
// The eased progress is 0.5 when the linear one is 1 - cbrt(0.5).
const double kHalfEased = 1.0 - std::cbrt(0.5);

// Source over black at trunc(opacity * 256).
Px over_black(Color c, float opacity) {
  // The black underneath adds nothing, so the weighted colour is the whole result. At opacity 0.5
  // the weight is 128, and a channel of 200 becomes 200 * 128 >> 8 = 100. Integer truncation
  // matters because the probes compare for equality.
  const int a = opacity_weight(opacity);
  return Px{c.r * a >> 8, c.g * a >> 8, c.b * a >> 8};
}

// The arguments describe a box at x 100, 200 wide, whose right edge is 300, at opacity 0.8. Slide
// moves by -170, Rise by 30, and Wipe clips to 90..210. Fade and Rise halve the opacity to 0.4,
// while Slide and Wipe keep 0.8. The scale of 1.5 enters the Rise distance but not the 40 that
// Slide adds.
TEST(GraphicsSums, AnimMotionAtHalfEasedProgress) {
  const float s = 1.5f;
  struct Case {
    Anim anim;
    AnimMotion want;
  } cases[] = {
      {Anim::Slide, {-(300 + 40) * 0.5f, 0, 0.8f, false, 0, 0}},
      {Anim::Fade, {0, 0, 0.4f, false, 0, 0}},
      {Anim::Wipe, {0, 0, 0.8f, true, 100 - 10, 100 + 0.5f * (200 + 20)}},
      {Anim::Rise, {0, 40 * 1.5f * 0.5f, 0.4f, false, 0, 0}},
  };
  for (const Case& k : cases) {
    const AnimMotion m = anim_motion(k.anim, 0.5f, 0.8f, 300, 100, 200, s);
    EXPECT_FLOAT_EQ(m.dx, k.want.dx) << enum_name(k.anim);
    EXPECT_FLOAT_EQ(m.dy, k.want.dy) << enum_name(k.anim);
    EXPECT_FLOAT_EQ(m.opacity, k.want.opacity) << enum_name(k.anim);
    EXPECT_EQ(m.clip, k.want.clip) << enum_name(k.anim);
    // The clip bounds are compared only for a motion that clips, which among these cases is Wipe.
    if (m.clip) {
      EXPECT_FLOAT_EQ(m.clip_x0, k.want.clip_x0);
      EXPECT_FLOAT_EQ(m.clip_x1, k.want.clip_x1);
    }
  }
}

// The top is found from the bottom up: margin 68, then ticker and captions, then the box height
// 92, so 720 gives 560 with nothing below. A slide box higher up takes over as the limit: 500 - 14
// - 92 = 394.
TEST(GraphicsSums, LowerThirdSitsAboveTickerCaptionsAndASlideBox) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float ticker, captions, slide_top, top;
  } cases[] = {
      {0, 0, 720, 720 - 68 - 92},                // nothing below it
      {44, 0, 720, 720 - 68 - 44 - 92},          // above the ticker
      {44, 80, 720, 720 - 68 - 44 - 80 - 92},    // and the captions
      {0, 0, 500, 500 - 14 - 92},                // 14 above a lower-third slide box
      {0, 0, nan, 720 - 68 - 92},                // a broken slide top is ignored
  };
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(lower_third_top(720, 1, k.ticker, k.captions, k.slide_top), k.top);
  }
  // At scale 1.5 the margin and box height grow to 102 and 138, but the ticker height is passed in
  // already scaled, so 66 is subtracted as it stands and the top is 774.
  EXPECT_FLOAT_EQ(lower_third_top(1080, 1.5f, 66, 0, 1080), 1080 - 102 - 66 - 138);
}

TEST(GraphicsSums, CaptionsClearThemselvesAfterThePause) {
  Caption cap;
  cap.lines = {"Grace to you"};
  cap.show = test::shown_at(90.0);
  // The pause counts from last_t, not from the show time: 100 + 8 puts the start of the clearing
  // at 108, and the 0.4 s fade ends at 108.4.
  cap.last_t = 100.0;
  cap.auto_clear = 8.0f;
  struct Case {
    double t;
    float op;
  } cases[] = {{100.0, 1.0f}, {107.99, 1.0f}, {108.0, 1.0f}, {108.2, 0.5f}, {108.4, 0.0f}, {200.0, 0.0f}};
  for (const Case& k : cases) EXPECT_NEAR(caption_opacity(cap, k.t, 1.0f), k.op, 1e-5) << k.t;
  // The opacity passed in multiplies the clearing fade: 0.5 * 0.5.
  EXPECT_NEAR(caption_opacity(cap, 108.2, 0.5f), 0.25f, 1e-5);
  // The 0.3 s fade-in of a caption shown at 90.
  EXPECT_NEAR(caption_opacity(cap, 90.15, 1.0f), 0.875f, 1e-5);
  cap.auto_clear = 0.0f;  // never by itself
  EXPECT_FLOAT_EQ(caption_opacity(cap, 5000.0, 1.0f), 1.0f);
}

TEST(GraphicsSums, CaptionsShowTheLastTwoLinesOrOnlyTheLastWhenTheyWrapToFour) {
  OverlayFixture f;
  Caption cap;
  // A caption without lines has no layout at all, so callers must test the result before using it.
  EXPECT_FALSE(caption_layout(f.c, cap, 1280, 1).has_value());
  cap.lines = {"first line", "second line", "third line"};
  EXPECT_EQ(caption_text(cap), "second line\nthird line");
  auto layout = caption_layout(f.c, cap, 1280, 1);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->lines.size(), 2u);
  EXPECT_FLOAT_EQ(layout->size, 28.0f);
  cap.large = true;
  // The size grows with the scale: 57 at 1.5 corresponds to 38 at scale 1, against 28 for the
  // normal size.
  EXPECT_FLOAT_EQ(caption_layout(f.c, cap, 1920, 1.5f)->size, 57.0f);

  // Two long lines that wrap to four or more at 0.76 W: only the newest is kept.
  cap.large = false;
  const std::string long_line =
      "and the word became flesh and dwelt among us and we beheld his glory the glory as of the only begotten";
  cap.lines = {long_line, long_line + " of the Father"};
  layout = caption_layout(f.c, cap, 1280, 1);
  ASSERT_TRUE(layout);
  // The newest line is laid out by itself with the same face, size and width as the caption. Equal
  // line counts then show that the older line was dropped as a whole, not cut short.
  const TextLayout alone =
      layout_text(f.c.text_engine, kFaceFigtreeSemiBold, 28, long_line + " of the Father", 0.76f * 1280);
  EXPECT_EQ(layout->lines.size(), alone.lines.size());
  EXPECT_LT(layout->lines.size(), 4u);
}

// ---- Lower third drawing ----

struct StyleProbe {
  // The exact and blank offsets belong to this style alone, because each style has its own outline
  // around the same resting position.
  LowerThirdStyle style;
  // Probes relative to the resting box: (dx from x0, dy from top, expected colour or "not black").
  std::vector<std::tuple<float, float, Px>> exact;
  std::vector<std::pair<float, float>> blank;  // stay black
};

TEST(LowerThirdDrawing, BoxEdgesAndAccentBarsPerStyle) {
  OverlayFixture f;
  const Color accent{200, 100, 40};
  f.live.lower_third.accent = Color{200, 100, 40};
  f.live.lower_third.place = Where{true, true};
  // Shown long before the draw time of 100, so no motion shifts the box and the offsets below can
  // be taken from its resting corner.
  f.live.lower_third.show = test::shown_at(kLongAgo);
  f.live.lower_third.name = "Anna";
  f.live.lower_third.title = "Worship";
  const float W = 1280;
  const float x0 = 0.06f * W;          // 76.8
  const float top = 720 - 68 - 92;     // 560
  // The Classic panel starts after a 10 px accent bar, so its right edge is at x0 + 10 + bw; the
  // Clean card is bw wide in total, and its blank probe at (1, 1) lies in a rounded corner.
  const float bw = 0.24f * W;          // short texts: the minimum width, 307.2
  const StyleProbe cases[] = {
      {LowerThirdStyle::Classic,
       {{1, 1, px_of(accent)}, {9, 90, px_of(accent)}, {11, 1, over_black(kInk, 0.9f)},
        {10 + bw - 2, 90, over_black(kInk, 0.9f)}},
       {{-2, 40}, {10 + bw + 1, 40}, {5, -2}, {5, 93}}},
      {LowerThirdStyle::Clean,
       {{bw / 2, 2, over_black(kCardWhite, 0.97f)}, {1, 46, over_black(kCardWhite, 0.97f)},
        {bw - 2, 46, over_black(kCardWhite, 0.97f)}, {23, 79, px_of(accent)}, {67, 81, px_of(accent)}},
       {{-2, 46}, {bw + 1, 46}, {1, 1}, {bw / 2, 93}}},
      {LowerThirdStyle::Banner,
       // The gradient runs from the picture's left edge (not x0) to 0.75 W.
       {{-x0 + 0.5f, 46, over_black(scaled_colour(Color{200, 100, 40}, 0.55f), 0.95f)}},
       {{0.75f * W - x0 + 1, 46}, {-x0 + 0.5f, 93}}},
      {LowerThirdStyle::Minimal,
       {{1, 53, px_of(accent)}, {59, 54, px_of(accent)}},
       {{61, 53}, {1, 56}, {-2, 53}}},
  };
  for (const StyleProbe& k : cases) {
    // Every style starts on a black canvas; pixels left by the style before would spoil the blank
    // probes.
    f.begin();
    f.live.lower_third.style = k.style;
    draw_lower_third(f.c, f.canvas, f.live, 1, 100.0);
    for (const auto& [dx, dy, want] : k.exact) {
      EXPECT_EQ(f.at(x0 + dx, top + dy), want) << enum_name(k.style) << " at +" << dx << ",+" << dy;
    }
    for (const auto& [dx, dy] : k.blank) {
      EXPECT_EQ(f.at(x0 + dx, top + dy), kBlackPx) << enum_name(k.style) << " blank at +" << dx << ",+" << dy;
    }
    // A lower third at rest must not ask for further renders.
    EXPECT_FALSE(f.c.animating) << enum_name(k.style);
  }
}

TEST(LowerThirdDrawing, AnimationPositionsAtHalfEasedProgress) {
  OverlayFixture f;
  LowerThird& lt = f.live.lower_third;
  lt.place = Where{true, true};
  lt.name = "Anna";
  lt.title = "Worship";
  lt.accent = Color{200, 100, 40};
  lt.style = LowerThirdStyle::Classic;
  const double t0 = 50.0;
  // The motion lasts 0.55 s, and kHalfEased is about 0.206, so this is roughly 0.113 s after the
  // start. The ease is fast at first, which is why half the distance is covered so early.
  const double t = t0 + 0.55 * kHalfEased;
  const float x0 = 0.06f * 1280, top = 560, bw = 0.24f * 1280;
  const Px accent{200, 100, 40};

  // Slide: dx = -(x0 + bw + 40) / 2, full opacity.
  lt.anim = Anim::Slide;
  lt.show = test::shown_at(t0);
  draw_lower_third(f.c, f.canvas, f.live, 0, t);
  EXPECT_TRUE(f.c.animating);
  const float slid = x0 - (x0 + bw + 40) * 0.5f;  // -115.2: the accent bar is off the picture
  EXPECT_EQ(f.at(slid + 10 + 2, top + 40), over_black(kInk, 0.9f));
  // The panel's right edge has moved to about 182, so column 184 is black although the resting
  // panel would cover it.
  EXPECT_EQ(f.at(slid + 10 + bw + 2, top + 40), kBlackPx);

  // Rise: 20 px lower at half opacity.
  f.begin();
  lt.anim = Anim::Rise;
  draw_lower_third(f.c, f.canvas, f.live, 0, t);
  // The top is now 580 and this probe is one row inside it. The accent (200, 100, 40) at half
  // opacity over black gives (100, 50, 20).
  EXPECT_EQ(f.at(x0 + 2, top + 20 + 1), over_black(Color{200, 100, 40}, 0.5f));
  EXPECT_EQ(f.at(x0 + 2, top + 18), kBlackPx);

  // Fade: in place at half opacity.
  f.begin();
  lt.anim = Anim::Fade;
  draw_lower_third(f.c, f.canvas, f.live, 0, t);
  EXPECT_EQ(f.at(x0 + 2, top + 1), over_black(Color{200, 100, 40}, 0.5f));

  // Wipe: in place, full opacity, clipped at x0 + 0.5 (bw + 20).
  f.begin();
  lt.anim = Anim::Wipe;
  draw_lower_third(f.c, f.canvas, f.live, 0, t);
  // The right clip edge is 76.8 + 0.5 * 327.2 = 240.4. The panel itself has not moved, so the ink
  // stops there although the box goes on to 394.
  const float edge = x0 + 0.5f * (bw + 20);
  EXPECT_EQ(f.at(x0 + 2, top + 1), accent);
  EXPECT_EQ(f.at(edge - 2, top + 40), over_black(kInk, 0.9f));
  EXPECT_EQ(f.at(edge + 1, top + 40), kBlackPx);

  // Hiding plays the motion backwards: a hidden Slide one is at the same place at the same time.
  f.begin();
  lt.anim = Anim::Slide;
  // The hide time is set back so that 0.55 * (1 - kHalfEased), about 0.437 s, has passed at t.
  // That leaves a linear progress of kHalfEased, which eases to 0.5 just as in the Slide shown
  // above.
  lt.show = test::shown_at(t0 + 0.55 * kHalfEased - 0.55 * (1 - kHalfEased), false);
  draw_lower_third(f.c, f.canvas, f.live, 0, t);
  EXPECT_EQ(f.at(slid + 10 + 2, top + 40), over_black(kInk, 0.9f));
}

// The Banner's gradient is much wider than the wipe's range, so the clip decides what is visible
// even after the motion has ended: from x0 - 10 = 66.8 to x0 + bw + 20 = 404.
TEST(LowerThirdDrawing, WipeBannerShowsOnlyTheClippedColumnsAtRestAndAStripAtTheStart) {
  OverlayFixture f;
  LowerThird& lt = f.live.lower_third;
  lt.place = Where{true, true};
  lt.name = "Anna";
  lt.title = "";
  lt.style = LowerThirdStyle::Banner;
  lt.anim = Anim::Wipe;
  lt.show = test::shown_at(kLongAgo);
  const float x0 = 0.06f * 1280, bw = 0.24f * 1280, row = 560 + 46;
  draw_lower_third(f.c, f.canvas, f.live, 1, 100.0);
  EXPECT_EQ(f.at(x0 - 12, row), kBlackPx);
  EXPECT_NE(f.at(x0 - 8, row), kBlackPx);
  EXPECT_NE(f.at(x0 + bw + 18, row), kBlackPx);
  EXPECT_EQ(f.at(x0 + bw + 22, row), kBlackPx);

  // At e = 0 only the 10-pixel lead strip left of x0 shows.
  f.begin();
  lt.show = test::shown_at(100.0);
  // A tenth of a millisecond in, the eased progress is about 0.0005, which moves the right clip
  // edge less than a fifth of a pixel past x0.
  draw_lower_third(f.c, f.canvas, f.live, 1, 100.0001);
  EXPECT_NE(f.at(x0 - 5, row), kBlackPx);
  EXPECT_EQ(f.at(x0 + 2, row), kBlackPx);
}

TEST(LowerThirdDrawing, HiddenByGraphicsFadeAndWhereFlags) {
  OverlayFixture f;
  f.live.lower_third.show = test::shown_at(kLongAgo);
  // The two flags select the outputs by index: the first is output 0, the second output 1. With
  // both off neither call may touch the canvas, though the lower third is shown.
  f.live.lower_third.place = Where{false, false};
  draw_lower_third(f.c, f.canvas, f.live, 0, 10.0);
  draw_lower_third(f.c, f.canvas, f.live, 1, 10.0);
  EXPECT_FALSE(f.any_not(kBlack, 0, 0, 1280, 720));
  f.live.lower_third.place = Where{true, false};
  f.c.graphics_fade = 0.0f;  // a break screen at full opacity
  draw_lower_third(f.c, f.canvas, f.live, 0, 10.0);
  EXPECT_FALSE(f.any_not(kBlack, 0, 0, 1280, 720));
  // The canvas is still black from the checks before, so anything found now comes from this draw.
  // It also proves that the earlier blanks were due to the flags and the fade, not to an empty
  // lower third.
  f.c.graphics_fade = 1.0f;
  draw_lower_third(f.c, f.canvas, f.live, 0, 10.0);
  EXPECT_TRUE(f.any_not(kBlack, 0, 0, 1280, 720));
}

// ---- Title card ----

TEST(TitleCardDrawing, CornerCardHeightFollowsTheSubLine) {
  for (bool with_sub : {true, false}) {
    OverlayFixture f;
    TitleCard& card = f.live.title;
    card.place = Where{true, true};
    card.show = test::shown_at(kLongAgo);
    card.sub = with_sub ? "Walking in faith" : "";
    draw_title_card(f.c, f.canvas, f.live, 1, 10.0);
    // Without the sub line the card is 30 px shorter. Its top stays at 43.2, so the bottom moves
    // from 135.2 to 105.2 and the amber bar shortens with it.
    const float x = 0.045f * 1280, y = 0.06f * 720, h = with_sub ? 92.0f : 62.0f;
    // The amber bar runs from y + 12 to y + h - 12.
    EXPECT_EQ(f.at(x + 1, y + 13), px_of(kAmber)) << with_sub;
    EXPECT_EQ(f.at(x + 1, y + h - 13), px_of(kAmber)) << with_sub;
    EXPECT_NE(f.at(x + 1, y + h - 11), px_of(kAmber)) << with_sub;
    EXPECT_EQ(f.at(x + 20, y + h - 2), over_black(kInk, 0.86f)) << with_sub;
    EXPECT_EQ(f.at(x + 20, y + h + 1), kBlackPx) << with_sub;
  }
}

TEST(TitleCardDrawing, CentredBandIsDarkInItsMiddleAndRisesIntoPlace) {
  OverlayFixture f;
  TitleCard& card = f.live.title;
  card.place = Where{true, true};
  card.centered = true;
  card.anim = Anim::Rise;
  // Both texts are emptied so that the probes meet nothing but the band.
  card.text = "";
  card.sub = "";
  // The band is black, so it can be seen only on a lighter ground. Grey 100 under black at 0.6
  // gives 100 * 103 >> 8 = 40.
  f.begin(Color{100, 100, 100});
  card.show = test::shown_at(kLongAgo);
  draw_title_card(f.c, f.canvas, f.live, 0, 10.0);
  const float y0 = 0.36f * 720;
  EXPECT_EQ(f.at(5, y0 + 71), (Px{40, 40, 40}));   // black at 0.6
  EXPECT_EQ(f.at(5, y0 + 179), (Px{40, 40, 40}));
  EXPECT_EQ(f.at(5, y0 - 1), (Px{100, 100, 100}));
  EXPECT_EQ(f.at(5, y0 + 251), (Px{100, 100, 100}));

  // Half way (eased) the band is 20 px lower and at half opacity.
  f.begin(Color{100, 100, 100});
  card.show = test::shown_at(20.0);
  draw_title_card(f.c, f.canvas, f.live, 0, 20.0 + 0.55 * kHalfEased);
  // The rows are those of the shifted band, 20 px down. Half of 0.6 leaves the grey at 100 * 180
  // >> 8 = 70.
  EXPECT_EQ(f.at(5, y0 + 20 + 71), (Px{70, 70, 70}));  // black at 0.3
  EXPECT_EQ(f.at(5, y0 + 20 + 181), (Px{70, 70, 70}));
  EXPECT_TRUE(f.c.animating);
}

// ---- Captions ----

TEST(CaptionDrawing, BoxSitsAboveTheTickerAndKeepsRenderingWhileVisible) {
  OverlayFixture f;
  Caption& cap = f.live.caption;
  cap.lines = {"Grace to you and peace"};
  cap.show = test::shown_at(10.0);
  cap.last_t = 10.0;
  f.c.ticker_height = 44;
  draw_captions(f.c, f.canvas, f.live, 0, 12.0);
  EXPECT_TRUE(f.c.animating);
  const auto layout = caption_layout(f.c, cap, 1280, 1);
  ASSERT_TRUE(layout);
  // The expected box is rebuilt from the same layout the drawing uses: 22 px of padding in height
  // and 40 in width around the text, with its bottom 26 px above the ticker.
  const float bh = text_block_height(*layout) + 22;
  const float y = 720 - 26 - 44 - bh;
  const float bw = 40 + widest_line(*layout);
  const float x = (1280 - bw) / 2;
  f.begin(Color{100, 100, 100});
  // The ticker height is set again after begin(), since the box position depends on it.
  f.c.ticker_height = 44;
  draw_captions(f.c, f.canvas, f.live, 0, 12.0);
  // Ten pixels in is still inside the 20 px left padding, so no letter can cover the probe.
  EXPECT_EQ(f.at(x + 10, y + bh / 2), (Px{22, 22, 22}));
  EXPECT_EQ(f.at(x - 2, y + bh / 2), (Px{100, 100, 100}));
  EXPECT_EQ(f.at(x + 10, y - 2), (Px{100, 100, 100}));
  EXPECT_EQ(f.at(x + 10, y + bh + 1), (Px{100, 100, 100}));

  // Cleared after the pause, still visible: nothing drawn, still rendering.
  f.begin(Color{100, 100, 100});
  // The last words came at 10.0, so by 18.5 the automatic clearing has finished although the
  // caption is still marked as shown.
  draw_captions(f.c, f.canvas, f.live, 0, 18.5);
  EXPECT_FALSE(f.any_not(Color{100, 100, 100}, 0, 0, 1280, 720));
  EXPECT_TRUE(f.c.animating);

  // Hidden: animating only for the 0.3 s fade, drawing nothing after the window.
  f.begin();
  cap.show = test::shown_at(30.0, false);
  draw_captions(f.c, f.canvas, f.live, 0, 30.4);
  EXPECT_FALSE(f.c.animating);
}

// ---- Logo and LIVE badge ----

TEST(LogoDrawing, LiveBadgeOnlyOnTheStreamWhileLive) {
  OverlayFixture f;
  LogoBug& logo = f.live.logo;
  logo.place = Where{true, true};
  logo.show = test::shown_at(kLongAgo);
  logo.text = "Grace";
  const float s = 1;
  const float xr = 0.965f * 1280, y = 0.05f * 720;
  const float wt = measure_text(f.c.text_engine, kFacePlayfairRegular, 24, "Grace");
  const float lw = measure_text(f.c.text_engine, kFaceFigtreeBold, 15, "LIVE");
  // The badge is 36 px wider than its word and ends 14 px left of the logo text, which is itself
  // aligned to the right margin xr. The left edge therefore has to be worked out from both
  // measured texts.
  const float bw = 36 * s + lw;
  const float bx = xr - wt - 14 * s - bw;
  const float row = y + 2 + 14;  // the badge's middle row: red left of the dot and right of the letters

  struct Case {
    int index;
    bool is_live;
    bool badge;
    bool drawn;
  } cases[] = {{1, true, true, true}, {0, true, true, false}, {1, false, true, false}, {1, true, false, false}};
  // The first case meets all three conditions and each of the others breaks one: the wrong output,
  // not live, or the badge switched off.
  for (const Case& k : cases) {
    f.begin();
    f.live.is_live = k.is_live;
    logo.live_badge = k.badge;
    draw_logo(f.c, f.canvas, f.live, k.index, 10.0, &f.pictures);
    // The visible badge keeps the renders coming; the logo alone, long since shown, does not.
    EXPECT_EQ(f.c.animating, k.drawn) << k.index << k.is_live << k.badge;
    EXPECT_EQ(f.at(bx + 8, row) == px_of(kLiveRed), k.drawn) << k.index << k.is_live << k.badge;
    if (!k.drawn) continue;
    // Its left edge, to the pixel.
    int first = -1;
    // Finds the first fully red column from the left. If there is none, first stays -1 and the
    // comparison with bx fails. One pixel of tolerance is allowed because bx is fractional.
    for (int x = 0; x < 1280 && first < 0; ++x)
      if (f.at(x, row) == px_of(kLiveRed)) first = x;
    EXPECT_NEAR(first, bx, 1.0);
    EXPECT_EQ(f.at(bx + bw - 8, row), px_of(kLiveRed));
    EXPECT_NE(f.at(bx + bw + 2, row), px_of(kLiveRed));
  }
}

TEST(LogoDrawing, PictureLogoPlacesTheBadgeLeftOfItAndStaysOverTheBreak) {
  OverlayFixture f;
  LogoBug& logo = f.live.logo;
  logo.place = Where{false, true};
  logo.show = test::shown_at(kLongAgo);
  logo.image = "logo.png";
  f.live.is_live = true;
  // Loading: nothing drawn, not even the text, and the badge keeps its place by the margin.
  f.c.graphics_fade = 0.0f;  // the break screen does not hide the logo
  draw_logo(f.c, f.canvas, f.live, 1, 10.0, &f.pictures);
  const float xr = 0.965f * 1280;
  const float lw = measure_text(f.c.text_engine, kFaceFigtreeBold, 15, "LIVE");
  EXPECT_EQ(f.at(xr - 14 - 36 - lw + 6, 0.05f * 720 + 5), px_of(kLiveRed));
  // The strip right of the badge stays black, which shows that the logo's text does not stand in
  // for a picture that is still loading.
  EXPECT_FALSE(f.any_not(kBlack, static_cast<int>(xr - 13), 0, 1280, 100));

  // Ready: a 100 x 50 picture enlarged to 173 x 86 (Logo fit), its left edge moves the badge.
  f.pictures.ready("logo.png", test::solid_frame(100, 50, Color{0, 0, 250}));
  f.begin();
  draw_logo(f.c, f.canvas, f.live, 1, 10.0, &f.pictures);
  // The badge is placed by the width of the prepared picture, 173, not by the 100 of its source.
  const float left = xr - 173;
  // The logo is drawn at 0.92, so blue 250 becomes 250 * 235 >> 8 = 229.
  EXPECT_EQ(f.at(left + 2, 0.05f * 720 + 40), over_black(Color{0, 0, 250}, 0.92f));
  EXPECT_EQ(f.at(left - 14 - 36 - lw + 6, 0.05f * 720 + 5), px_of(kLiveRed));
}

// One list of scenes rendered whole and written as PNG beside the test program for
// a look by eye; the probes above are what is checked.
TEST(OverlayScenes, SavedForALook) {
  const std::filesystem::path dir = program_folder().value() / "overlay_scenes";
  std::filesystem::create_directories(dir);
  const double t = 1000.0;
  auto on_air = [](Showable& show) { show = test::shown_at(kLongAgo); };
  struct Scene {
    const char* file;
    int index;
    double at;
    std::function<void(LiveState&)> setup;
  };
  const Scene scenes[] = {
      {"scripture_full_stream.png", 1, t,
       [&](LiveState& l) {
         l.outputs[0].slide = Slide{SlideKind::Scripture,
                                    "For God so loved the world, that he gave his only begotten Son, that whosoever "
                                    "believeth in him should not perish, but have everlasting life.",
                                    "John 3:16", std::nullopt, ""};
         on_air(l.lower_third.show), on_air(l.ticker.show), on_air(l.logo.show);
         l.is_live = true;
       }},
      {"lower_third_layout.png", 1, t,
       [&](LiveState& l) {
         // With mirror off the stream's slide is set on outputs[1]; the other scenes that draw a
         // slide at index 1 set it on outputs[0].
         l.mirror = false;
         l.outputs[1].slide = Slide{SlideKind::Scripture, "The Lord is my shepherd; I shall not want.", "Psalm 23:1",
                                    std::nullopt, ""};
         on_air(l.lower_third.show), on_air(l.ticker.show);
         l.lower_third.style = LowerThirdStyle::Clean;
       }},
      {"captions_and_title.png", 1, t,
       [&](LiveState& l) {
         l.outputs[0].slide = Slide{SlideKind::Title, "Sunday Service\nWalking in faith", "", std::nullopt, ""};
         l.outputs[0].look.layout = SlideLayout::Cover;
         l.caption.lines = {"Grace to you and peace", "from God our Father and the Lord Jesus Christ"};
         // The last words are one second old at the time of the render, so the captions have not
         // cleared themselves yet.
         l.caption.last_t = t - 1, on_air(l.caption.show), on_air(l.title.show);
       }},
      {"banner_centred_title.png", 1, t,
       [&](LiveState& l) {
         l.lower_third.style = LowerThirdStyle::Banner, on_air(l.lower_third.show);
         l.title.centered = true, on_air(l.title.show);
       }},
      {"minimal_sliding_in.png", 1, t + 0.55 * kHalfEased,
       [&](LiveState& l) {
         // Shown at t but rendered 0.55 * kHalfEased later, so the picture catches the lower third
         // half way in.
         l.lower_third.style = LowerThirdStyle::Minimal, l.lower_third.show = test::shown_at(t);
         l.outputs[0].slide =
             Slide{SlideKind::Lyrics, "Amazing grace how sweet the sound\nThat saved a wretch like me", "Newton",
                   std::nullopt, ""};
         l.outputs[0].look.uppercase_lyrics = true, l.outputs[0].look.boxed = true;
       }},
      {"break_text_ads.png", 1, t + 8.35,
       [&](LiveState& l) {
         // Rendered 8.35 s into the break, which leaves 291.85 s until ends_at.
         l.brk.show = test::shown_at(t), l.brk.ends_at = t + 300.2;
         on_air(l.ticker.show), on_air(l.logo.show), on_air(l.lower_third.show);
         l.is_live = true;
       }},
      {"break_no_ads.png", 0, t + 2,
       [&](LiveState& l) {
         // With 3998 s left at the render, the remaining time is longer than an hour.
         l.brk.ads.clear(), l.brk.show = test::shown_at(t), l.brk.ends_at = t + 4000;
       }},
      {"side_left_announcement.png", 0, t,
       [&](LiveState& l) {
         l.outputs[0].look.layout = SlideLayout::SideLeft;
         l.outputs[0].background = Background::color({40, 110, 150});
         l.outputs[0].slide = Slide{SlideKind::Announcement,
                                    "Potluck lunch\nBring a dish to share after the service in the fellowship hall",
                                    "", std::nullopt, ""};
       }},
  };
  for (const Scene& k : scenes) {
    OverlayFixture f(1920, 1080);
    // Replaces the state the fixture came with, so a scene consists of the defaults and what its
    // own setup changes.
    f.live = LiveState{};
    k.setup(f.live);
    render_output(f.c, f.canvas, f.live, k.index, k.at, &f.pictures, &f.players);
    // A wrong-looking picture does not fail the test; only a file that could not be written does.
    EXPECT_TRUE(test::write_picture_file(dir / k.file, 1920, 1080, f.canvas.pixels.data())) << k.file;
  }
}

}  // namespace
}  // namespace vesperine
