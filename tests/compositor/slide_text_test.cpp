/*
 * Checks slide drawing by rendering into an in-memory canvas and reading pixels back, with a first
 * test for the plain text helpers. Most drawing tests go through SlideFixture::draw, which begins
 * a new frame and calls draw_slide. Where a position matters, the test repeats the fitting sums
 * with fit_text and text_block_height and samples just inside and just outside the expected edge,
 * so a changed margin or size limit in the drawing code has to be changed here too. Later tests
 * run whole scenes through render_output, either counting text layouts or comparing two renders
 * row by row to find where the song credit landed.
 */
#include "compositor/slide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compositor/overlay_fixture.h"
#include "compositor/render_output.h"

namespace vesperine {
namespace {

using test::OverlayFixture;
using test::Px;
using test::px_of;

// A middle value leaves room on both sides: white text can only brighten it and a dark shadow can
// only darken it, so the two can be told apart.
constexpr Color kGrey{100, 100, 100};

// Builds a slide that carries no media. Media slides are written out in full in their own test.
Slide slide_of(SlideKind kind, std::string text, std::string caption = "") {
  return Slide{kind, std::move(text), std::move(caption), std::nullopt, ""};
}

// The first line break ends the heading. Carriage returns and the final line break are dropped,
// but an empty line in the middle survives: "A\n\nB" gives the body "\nB" and, when joined, two
// separators with nothing between them. The bytes C2 B7 are the middle dot in UTF-8.
TEST(SlideSums, HeadingAndBodySplitting) {
  struct Case {
    std::string text, heading, body, joined;
  } cases[] = {
      {"Welcome", "Welcome", "", "Welcome"},
      {"Welcome\r\nCoffee after\nin the hall\n", "Welcome", "Coffee after\nin the hall",
       "Welcome  \xC2\xB7  Coffee after  \xC2\xB7  in the hall"},
      {"A\n\nB", "A", "\nB", "A  \xC2\xB7    \xC2\xB7  B"},
      {"", "", "", ""},
  };
  for (const Case& k : cases) {
    const HeadingBody hb = split_heading_body(k.text);
    EXPECT_EQ(hb.heading, k.heading) << k.text;
    EXPECT_EQ(hb.body, k.body) << k.text;
    EXPECT_EQ(joined_lines(k.text), k.joined) << k.text;
  }
  // The tests below pass faces 0 and 1 to fit_text as bare numbers, so a change in this mapping
  // would break their expected positions as well.
  EXPECT_EQ(slide_face(Font::Serif), 0);
  EXPECT_EQ(slide_face(Font::Sans), 1);
  EXPECT_EQ(slide_face(Font::SansBold), 3);
}

// The look has white text and no shadow, so white pixels mark text in the look's colour, and a
// test that wants a shadow has to ask for it.
struct SlideFixture : OverlayFixture {
  Look look;
  SlideFixture() {
    look.shadow = false;
    look.color = Color{255, 255, 255};
  }
  // Each call starts from a fresh frame. Tests that draw several slides in a row rely on this,
  // because neither old pixels nor an old slide_top may leak into the next check.
  void draw(const Slide& slide, SlideLayout layout, LayerPlacement placement = plain_placement(),
            Color fill = kGrey) {
    begin(fill);
    draw_slide(c, canvas, slide, look, layout, placement, &pictures, &players);
  }
  // Returns a copy of the pixels, so a result can be kept and compared after the canvas is drawn
  // on again.
  std::vector<std::uint8_t> draw_pixels(const Slide& slide, SlideLayout layout) {
    draw(slide, layout);
    return canvas.pixels;
  }
  // Looks only at the first of the four bytes of each pixel. That is enough on the grey fill,
  // whose channels are all 100, and it holds only for that fill.
  bool any_darker_than_grey() const {
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
      if (canvas.pixels[i] < 100) return true;
    return false;
  }
};

TEST(SlideTextDrawing, TitleBodyIsAmberUnderABarAnnouncementKeepsTheLookColour) {
  SlideFixture f;
  const float s = f.s();
  const Slide title = slide_of(SlideKind::Title, "Sunday Service\nWalking in faith");
  f.draw(title, SlideLayout::Full, plain_placement(), kBlack);

  // Re-derive the block positions from the same fitting rules.
  const float tw = 0.84f * 1280;
  // The limits are the width, the height, then the largest and smallest font size. At 720 lines s
  // is 1, so the heading may use 96 down to 28.
  const TextLayout head = fit_text(f.c.text_engine, 0, "Sunday Service", tw, 0.4f * 720, 96 * s, 28 * s);
  const TextLayout body = fit_text(f.c.text_engine, 1, "Walking in faith", 0.9f * tw, 0.35f * 720, 40 * s, 18 * s);
  const float hh = text_block_height(head);
  // Heading, a gap of 28s and body are centred as one block, so a taller heading moves the body
  // and the bar too.
  const float y = (720 - (hh + 28 * s + text_block_height(body))) / 2;
  const float y_b = y + hh + 28 * s;
  // The amber bar: 60 wide, 3 tall, 15.4 above the body.
  EXPECT_EQ(f.at(640, y_b - 15.4f * s + 1), px_of(kAmber));
  // The bar is centred on 640 and runs from 610 to 670, so 611 is inside it and 609 is not.
  EXPECT_EQ(f.at(640 - 29, y_b - 15.4f * s + 1), px_of(kAmber));
  EXPECT_EQ(f.at(640 - 31, y_b - 15.4f * s + 1), (Px{0, 0, 0}));
  // Heading in white above the bar, body in amber below it.
  EXPECT_TRUE(f.any_near(Px{255, 255, 255}, 0, static_cast<int>(y), 1280, static_cast<int>(y + hh)));
  EXPECT_TRUE(f.any_near(px_of(kAmber), 0, static_cast<int>(y_b), 1280, 720));
  EXPECT_FALSE(f.any_near(Px{255, 255, 255}, 0, static_cast<int>(y_b), 1280, 720));

  // Same text, different kind: only the kind decides whether the body turns amber.
  const Slide announcement = slide_of(SlideKind::Announcement, "Sunday Service\nWalking in faith");
  f.draw(announcement, SlideLayout::Full, plain_placement(), kBlack);
  EXPECT_TRUE(f.any_near(Px{255, 255, 255}, 0, 400, 1280, 720));
  EXPECT_FALSE(f.any_near(px_of(kAmber), 0, 440, 1280, 720));
}

TEST(SlideTextDrawing, ScriptureKeepsItsAmberBarWithoutAReference) {
  SlideFixture f;
  const float s = f.s();
  f.look.size = 1.0f;
  const Slide verse = slide_of(SlideKind::Scripture, "Jesus wept.");
  f.draw(verse, SlideLayout::Full, plain_placement(), kBlack);
  const float rs = 30 * s;
  // The height left for the verse is what remains after the reference line and its gap: 532.8 - 30
  // - 22 = 480.8 at 720 lines.
  const TextLayout layout =
      fit_text(f.c.text_engine, 0, verse.text, 0.84f * 1280, 0.74f * 720 - rs - 22 * s, 64 * s, 22 * s);
  const float bh = text_block_height(layout);
  // Room for the reference line (1.2 times its size) is kept although this slide has none, and the
  // block sits 2% of the height, 14.4 pixels, above the true centre.
  const float y = (720 - (bh + 22 * s + 1.2f * rs)) / 2 - 0.02f * 720;
  const float y_r = y + bh + 22 * s;
  // 48 wide, 2 tall, 8 above the reference line; amber at 0.9.
  const Px bar{224 * 230 >> 8, 178 * 230 >> 8, 82 * 230 >> 8};
  // The bar runs from 616 to 664, so 617 and 663 hit it and 665 misses. Amber at 230/256 comes to
  // (201, 159, 73), each channel rounded down by the shift.
  EXPECT_EQ(f.at(640 - 23, y_r - 8 * s + 1), bar);
  EXPECT_EQ(f.at(640 + 23, y_r - 8 * s + 1), bar);
  EXPECT_EQ(f.at(640 + 25, y_r - 8 * s + 1), (Px{0, 0, 0}));
  EXPECT_EQ(f.at(640, y_r - 8 * s + 3), (Px{0, 0, 0}));
}

TEST(SlideTextDrawing, LowerThirdBoxLowersSlideTopAboveItsReferenceTab) {
  SlideFixture f;
  const float s = f.s();
  struct Case {
    Slide slide;
    float allowance;
  } cases[] = {
      {slide_of(SlideKind::Scripture, "For God so loved the world", "John 3:16"), 22 * s},
      {slide_of(SlideKind::Scripture, "For God so loved the world"), 0},
  };
  for (const Case& k : cases) {
    f.draw(k.slide, SlideLayout::LowerThird);
    // The box is 88% of the width with 26s of padding on each side, which leaves 1126.4 - 52 =
    // 1074.4 pixels for text at 720 lines.
    const TextLayout layout =
        fit_text(f.c.text_engine, 0, k.slide.text, 0.88f * 1280 - 52 * s, 0.2f * 720, 32 * s, 16 * s);
    const float yb = f.c.text_bottom - (text_block_height(layout) + 52 * s);
    // slide_top is the highest row the slide occupies, so it includes the 22s of the reference tab
    // only when the slide has a caption.
    EXPECT_FLOAT_EQ(f.c.slide_top, yb - k.allowance) << k.slide.caption;
    // The ink box and its accent bar.
    const float x0 = 0.06f * 1280;
    // The accent bar starts a little below the box's top edge: 12s down is amber, while 8s down
    // still shows the box.
    EXPECT_EQ(f.at(x0 + 2, yb + 12 * s), px_of(kAmber));
    EXPECT_EQ(f.at(x0 + 2, yb + 8 * s), (Px{29, 31, 39}));  // ink at 0.84 over grey
    EXPECT_EQ(f.at(x0 - 2, yb + 12 * s), (Px{100, 100, 100}));
    // The reference tab straddles the box's top edge.
    EXPECT_EQ(f.at(x0 + 30 * s, yb - 18 * s) == px_of(kAmber), k.allowance > 0) << k.slide.caption;
  }

  // Early in a fade the box does not push the lower third graphic up.
  f.draw(cases[0].slide, SlideLayout::LowerThird, plain_placement(0.3f));
  // 720 is the frame height and means that nothing is in the way. The limit is strict: an opacity
  // of exactly 0.3 still leaves slide_top alone, and 0.31 moves it.
  EXPECT_FLOAT_EQ(f.c.slide_top, 720);
  f.draw(cases[0].slide, SlideLayout::LowerThird, plain_placement(0.31f));
  EXPECT_LT(f.c.slide_top, 720);
}

TEST(SlideTextDrawing, TitleInTheLowerThirdLayoutIsOneLeftAlignedLine) {
  SlideFixture f;
  const float s = f.s();
  f.draw(slide_of(SlideKind::Title, "Sunday Service\nWalking in faith"), SlideLayout::LowerThird);
  const TextLayout joined = fit_text(f.c.text_engine, kFaceFigtreeSemiBold,
                                     "Sunday Service  \xC2\xB7  Walking in faith", 0.88f * 1280 - 52 * s,
                                     0.16f * 720, 36 * s, 18 * s);
  // The checks below assume a single line. If the text wrapped, the height and right edge would
  // mean something else, so the test stops here.
  ASSERT_EQ(joined.lines.size(), 1u);
  const float yb = f.c.text_bottom - (text_block_height(joined) + 52 * s);
  const float x_text = 0.06f * 1280 + 26 * s;
  // Ink starts at the left margin of the box and ends where the joined line does.
  const int y0 = static_cast<int>(yb + 26 * s), y1 = static_cast<int>(yb + 26 * s + text_block_height(joined));
  EXPECT_TRUE(f.any_near(Px{255, 255, 255}, static_cast<int>(x_text), y0, static_cast<int>(x_text + 30), y1, 40));
  // Rules out centred text, which would run past the point where a left-aligned line of this width
  // ends.
  EXPECT_FALSE(f.any_near(Px{255, 255, 255}, static_cast<int>(x_text + widest_line(joined) + 4), y0, 1280, y1, 40));
}

TEST(SlideTextDrawing, ShadowOnlyWhereTheLookOrTheTransparentLayoutAsks) {
  SlideFixture f;
  const Slide lyrics = slide_of(SlideKind::Lyrics, "Amazing grace how sweet the sound");
  f.draw(lyrics, SlideLayout::Full);
  EXPECT_FALSE(f.any_darker_than_grey());
  // Drawn over the previous frame without a new begin. That frame was just shown to have no dark
  // pixel, so any found now comes from this draw, although look.shadow is still off.
  f.c.transparent_text = true;
  draw_slide(f.c, f.canvas, lyrics, f.look, SlideLayout::Transparent, plain_placement(), nullptr, nullptr);
  EXPECT_TRUE(f.any_darker_than_grey());
  // The lower-third layout never has a shadow, even when the look asks for one.
  f.begin(kGrey);
  f.c.transparent_text = false;
  f.look.shadow = true;
  // Drawn on grey, outside the ink box only grey remains.
  draw_slide(f.c, f.canvas, slide_of(SlideKind::Lyrics, "Amazing grace"), f.look, SlideLayout::LowerThird,
             plain_placement(), nullptr, nullptr);
  // Only the area above the box is checked, since the box itself is darker than the grey.
  EXPECT_FALSE(f.any_not(kGrey, 0, 0, 1280, static_cast<int>(f.c.slide_top) - 1));
}

TEST(SlideTextDrawing, CapitalsAndSizeClampsMatchTheirEquivalents) {
  SlideFixture f;
  const Slide lower = slide_of(SlideKind::Lyrics, "amazing grace");
  const Slide upper = slide_of(SlideKind::Lyrics, "AMAZING GRACE");
  f.look.uppercase_lyrics = true;
  // Capitals are unchanged by upper-casing, so the upper-case slide serves as the reference
  // picture for the lower-case one.
  EXPECT_EQ(f.draw_pixels(lower, SlideLayout::Full), f.draw_pixels(upper, SlideLayout::Full));
  EXPECT_EQ(f.draw_pixels(lower, SlideLayout::LowerThird), f.draw_pixels(upper, SlideLayout::LowerThird));
  // Only lyrics: a scripture slide keeps its case.
  EXPECT_NE(f.draw_pixels(slide_of(SlideKind::Scripture, "amazing grace"), SlideLayout::Full),
            f.draw_pixels(slide_of(SlideKind::Scripture, "AMAZING GRACE"), SlideLayout::Full));

  // A size outside the range must give the same picture as the limit itself: 3.0 matches 1.8 in
  // the full layout but 1.5 in the lower third, and 0.1 matches 0.5 in both.
  struct Case {
    SlideLayout layout;
    float big, clamped_big, small;
  } cases[] = {{SlideLayout::Full, 3.0f, 1.8f, 0.1f}, {SlideLayout::LowerThird, 3.0f, 1.5f, 0.1f}};
  for (const Case& k : cases) {
    f.look.size = k.big;
    const auto a = f.draw_pixels(upper, k.layout);
    f.look.size = k.clamped_big;
    EXPECT_EQ(a, f.draw_pixels(upper, k.layout)) << enum_name(k.layout);
    f.look.size = k.small;
    const auto b = f.draw_pixels(upper, k.layout);
    f.look.size = 0.5f;
    EXPECT_EQ(b, f.draw_pixels(upper, k.layout)) << enum_name(k.layout);
  }
}

TEST(SlideTextDrawing, WipeBandCutsFullTextButNotSideLayoutText) {
  SlideFixture f;
  const Slide lyrics = slide_of(SlideKind::Lyrics, "Amazing grace how sweet the sound that saved a wretch like me");
  // The band keeps the left half, 0 to 640, so full-layout text must stop at the middle of the
  // picture.
  LayerPlacement band = plain_placement();
  band.band = 1;
  band.band_x0 = 0;
  band.band_x1 = 640;
  f.draw(lyrics, SlideLayout::Full, band);
  EXPECT_TRUE(f.any_not(kGrey, 0, 0, 640, 720));
  EXPECT_FALSE(f.any_not(kGrey, 640, 0, 1280, 720));
  // The clip belongs to the shared canvas. Left narrowed, it would also cut whatever is drawn
  // after the slide.
  EXPECT_EQ(f.canvas.clip.x1, 1280);  // reset afterwards

  // In a side layout the text moves with its panel: the band does not cut it.
  f.c.text_region = TextRegion{0.58f * 1280, 0, 0.42f * 1280, 720};
  f.begin(kGrey);
  f.c.text_region = TextRegion{0.58f * 1280, 0, 0.42f * 1280, 720};
  // The panel starts at 742.4, wholly to the right of the band's end at 640, so a slide cut by the
  // band would leave nothing to find here.
  draw_slide(f.c, f.canvas, lyrics, f.look, SlideLayout::SideRight, band, nullptr, nullptr);
  EXPECT_TRUE(f.any_not(kGrey, 800, 0, 1280, 720));
}

TEST(SlideTextDrawing, MediaSlidesCoverWithBlackAndMoveWithThePlacement) {
  SlideFixture f;
  Slide pic{SlideKind::Media, "", "", MediaRef::image("p.png"), ""};
  // Loading: only the black.
  f.draw(pic, SlideLayout::Full);
  EXPECT_EQ(f.at(640, 360), (Px{0, 0, 0}));
  // The animating flag stays set while the picture loads, even though the slide itself is still.
  EXPECT_TRUE(f.c.animating);

  // A 4:3 picture is contained: 960 x 720, centred.
  f.pictures.ready("p.png", test::solid_frame(400, 300, Color{0, 180, 0}));
  f.draw(pic, SlideLayout::Full);
  // Scaling 300 lines to 720 is a factor of 2.4, so 400 becomes 960 and the picture spans 160 to
  // 1120. The samples lie one or two pixels either side of these edges.
  EXPECT_EQ(f.at(161, 360), (Px{0, 180, 0}));
  EXPECT_EQ(f.at(158, 360), (Px{0, 0, 0}));
  EXPECT_EQ(f.at(1118, 360), (Px{0, 180, 0}));
  EXPECT_EQ(f.at(1121, 360), (Px{0, 0, 0}));

  // During a push the backdrop and the picture move together, the background stays beside them.
  LayerPlacement push = plain_placement();
  push.dx = 640;
  f.draw(pic, SlideLayout::Full, push);
  // Shifted by 640, the black starts at 640 and the picture at 160 + 640 = 800.
  EXPECT_EQ(f.at(630, 360), (Px{100, 100, 100}));
  EXPECT_EQ(f.at(645, 360), (Px{0, 0, 0}));
  EXPECT_EQ(f.at(160 + 640 + 2, 360), (Px{0, 180, 0}));

  // A video slide asks for its own key: looping and sound as the slide says.
  Slide video{SlideKind::Media, "", "", MediaRef::video("v.mp4", true, false), ""};
  // The frame is found only if the slide asks for exactly this key, so the colour check below also
  // checks how the key is built.
  f.players.frames["v:01:v.mp4"] = test::solid_frame(1280, 720, Color{1, 2, 3});
  // Media covers the whole picture even in the lower-third layout: the sample is at the centre.
  f.draw(video, SlideLayout::LowerThird);
  EXPECT_EQ(f.at(640, 360), (Px{1, 2, 3}));
}

TEST(SlideTextDrawing, AStillSlideIsLaidOutOnceAndAChangeLaysOutAgain) {
  SlideFixture f;
  const Slide verse = slide_of(SlideKind::Scripture, "In the beginning was the Word", "John 1:1");
  f.draw(verse, SlideLayout::Full);
  f.draw(verse, SlideLayout::LowerThird);
  // Counted after both layouts have been drawn once, because each fits the same verse to different
  // limits.
  const std::uint64_t after_first = f.c.layouts.layouts_made();
  for (int tick = 0; tick < 5; ++tick) {
    f.draw(verse, SlideLayout::Full);
    f.draw(verse, SlideLayout::LowerThird);
  }
  EXPECT_EQ(f.c.layouts.layouts_made(), after_first);
  // The reference is unchanged, so the new verse alone must cause the extra layout.
  f.draw(slide_of(SlideKind::Scripture, "and the Word was with God", "John 1:1"), SlideLayout::Full);
  EXPECT_GT(f.c.layouts.layouts_made(), after_first);
}

TEST(SlideTextDrawing, AStillSceneWithEveryGraphicCostsNoReLayout) {
  OverlayFixture f(1920, 1080);
  LiveState& live = f.live;
  live.outputs[0].slide = slide_of(SlideKind::Lyrics, "Amazing grace how sweet the sound", "Newton");
  live.outputs[0].look.uppercase_lyrics = true;
  live.title.place = live.lower_third.place = live.caption.place = live.ticker.place = live.logo.place =
      Where{true, true};
  // A start far in the past puts the graphics beyond their entrance animations, so the scene is at
  // rest.
  live.title.show = live.lower_third.show = live.ticker.show = live.logo.show = test::shown_at(kLongAgo);
  live.caption.lines = {"Grace to you", "and peace"};
  live.caption.show = test::shown_at(kLongAgo);
  live.caption.last_t = 100.0;
  live.caption.auto_clear = 0.0f;
  live.is_live = true;
  // Both outputs are drawn before counting, so that the first layouts of either one are not taken
  // for repeats.
  for (int index : {0, 1}) render_output(f.c, f.canvas, live, index, 100.0, &f.pictures, &f.players);
  const std::uint64_t first = f.c.layouts.layouts_made();
  for (int tick = 1; tick <= 10; ++tick) {
    for (int index : {0, 1}) render_output(f.c, f.canvas, live, index, 100.0 + tick / 30.0, &f.pictures, &f.players);
  }
  EXPECT_EQ(f.c.layouts.layouts_made(), first);

  // A new caption line is laid out; nothing else is.
  live.caption.lines.push_back("from God our Father");
  render_output(f.c, f.canvas, live, 1, 101.0, &f.pictures, &f.players);
  EXPECT_GT(f.c.layouts.layouts_made(), first);
  EXPECT_LE(f.c.layouts.layouts_made(), first + 2);
}

// The rows of a 1280x720 picture in which two renders differ.
struct Rows {
  int top = -1, bottom = -1;  // bottom exclusive; -1 when nothing differs
};
// top is set by the first differing row and then kept, while bottom follows the last one: if only
// rows 650 and 660 differ, the result is 650 to 661, equal rows between them included. Both
// pictures must hold 1280x720 pixels of four bytes, since the sizes are not checked.
Rows rows_that_differ(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Rows rows;
  const std::size_t row_bytes = 1280 * 4;
  for (int y = 0; y < 720; ++y) {
    if (!std::equal(a.begin() + y * row_bytes, a.begin() + (y + 1) * row_bytes, b.begin() + y * row_bytes))
      rows = Rows{rows.top < 0 ? y : rows.top, y + 1};
  }
  return rows;
}

// The song's credit line: the rows of the picture that a render with the credit
// differs in from the same render without it.
struct CreditScene {
  bool ticker = false;
  bool captions = false;
};
// Both renders use the same fixture, settings and time and differ only in the credit text, so
// every differing row belongs to the credit line. The ticker is placed in every scene, and the
// scene's flag decides whether it is shown or hidden long ago.
Rows credit_rows(CreditScene scene) {
  OverlayFixture f(1280, 720);
  LiveState& live = f.live;
  live.outputs[0].background = Background::color({40, 60, 90});
  live.outputs[0].look.vignette = false;
  live.ticker.place = Where{true, true};
  live.ticker.show = test::shown_at(kLongAgo, scene.ticker);
  live.ticker.text = "Welcome to our live service";
  if (scene.captions) {
    live.caption.lines = {"Grace to you", "and peace"};
    live.caption.show = test::shown_at(kLongAgo);
    live.caption.last_t = 100.0;
    live.caption.auto_clear = 0.0f;
  }
  auto picture = [&](const std::string& credit) {
    live.outputs[0].slide = slide_of(SlideKind::Lyrics, "Amazing grace how sweet the sound", credit);
    render_output(f.c, f.canvas, live, 0, 100.0, &f.pictures, &f.players);
    return f.canvas.pixels;
  };
  const std::vector<std::uint8_t> without = picture("");
  return rows_that_differ(picture("John Newton \xC2\xB7 CCLI 12345"), without);
}

TEST(SlideTextDrawing, TheSongCreditLineStaysAboveTheTicker) {
  const float s = 1.0f;  // 720 lines
  const Rows off = credit_rows({.ticker = false});
  const Rows on = credit_rows({.ticker = true});
  // Without the ticker the line keeps its place, 44s above the bottom.
  ASSERT_GE(off.top, 0);
  // The strip is 44 rows high and starts at 676. One row of slack is allowed for soft glyph edges,
  // so the line may begin at 675.
  EXPECT_GE(off.top, 720 - 44 * s - 1);
  EXPECT_LE(off.bottom, 720 - 20 * s);
  // With it, the whole line lies above the strip, moved up by exactly its height.
  ASSERT_GE(on.top, 0);
  EXPECT_LE(on.bottom, 720 - 44 * s);
  // Checking both edges against the same shift shows that the line keeps its height: rows 680 to
  // 695 would become 636 to 651.
  EXPECT_EQ(on.top, off.top - 44);
  EXPECT_EQ(on.bottom, off.bottom - 44);
}

// Captions draw their box over the bottom of the picture, above the ticker when
// it shows: the credit line moves above the box and none of its rows is inside it.
TEST(SlideTextDrawing, TheSongCreditLineStaysAboveTheCaptions) {
  const Rows alone = credit_rows({});
  for (const bool ticker : {false, true}) {
    SCOPED_TRACE(ticker ? "with the ticker" : "without the ticker");
    const Rows rows = credit_rows({.ticker = ticker, .captions = true});
    ASSERT_GE(rows.top, 0) << "the credit line is drawn";
    // The box's top: the rows the captions change in the picture without a credit.
    OverlayFixture f(1280, 720);
    LiveState& live = f.live;
    // The scene of credit_rows is built again here because that function reports only the credit's
    // rows. With an empty credit, the captions are the only change between the two renders.
    live.outputs[0].background = Background::color({40, 60, 90});
    live.outputs[0].look.vignette = false;
    live.ticker.place = Where{true, true};
    live.ticker.show = test::shown_at(kLongAgo, ticker);
    live.outputs[0].slide = slide_of(SlideKind::Lyrics, "Amazing grace how sweet the sound", "");
    render_output(f.c, f.canvas, live, 0, 100.0, &f.pictures, &f.players);
    const std::vector<std::uint8_t> plain = f.canvas.pixels;
    live.caption.lines = {"Grace to you", "and peace"};
    live.caption.show = test::shown_at(kLongAgo);
    live.caption.last_t = 100.0;
    live.caption.auto_clear = 0.0f;
    render_output(f.c, f.canvas, live, 0, 100.0, &f.pictures, &f.players);
    const int box_top = rows_that_differ(f.canvas.pixels, plain).top;
    // Also stops the test when the captions drew nothing, as box_top would then be -1.
    ASSERT_GT(box_top, 360) << "the captions' box is at the bottom";
    // bottom is exclusive, so equality means that the line ends directly above the box.
    EXPECT_LE(rows.bottom, box_top);
    EXPECT_LT(rows.top, alone.top);
    EXPECT_EQ(rows.bottom - rows.top, alone.bottom - alone.top) << "the line is moved, not cut";
  }
}

}  // namespace
}  // namespace vesperine
