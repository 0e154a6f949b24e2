// Whole output pictures probed pixel by pixel at chosen times: backgrounds,
// layout effects, second sources, transitions, clear view and black, the
// motion flag and the live sources a picture asks for.
#include "compositor/render_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "compositor/anim.h"
#include "compositor_fakes.h"
#include "platform/folders.h"
#include "support/picture_file.h"

namespace vesperine {
namespace {

using test::FakePictureCache;
using test::FakePlayerRegistry;
using test::opaque;
using test::Px;
using test::px_at;
using test::solid_frame;

// At this height one scale unit s (height / 720) is exactly 1 pixel, so a size given as 44s in the
// drawing code is 44 pixels in the expectations below. The shape is 16:9, as are the second-source
// boxes, whose height the tests work out as width * 9 / 16.
constexpr std::uint32_t kW = 1280, kH = 720;
// Stamps the tests leave at their defaults have to read as long finished at this time: the "fresh
// state" case further down expects no motion at kT0 itself.
constexpr double kT0 = 100.0;  // when the change under test was made

// One output record, plain: colour background, Full layout, no dim, vignette or zoom.
LiveState plain_state(Color background) {
  // Both records are changed, not just the first, and mirror is off, so output 1 draws its own
  // record. With dim, vignette and zoom gone, a probe can be compared with the exact background
  // colour; a test that needs one of them has to turn it on again after this call.
  LiveState live;
  live.mirror = false;
  for (auto& o : live.outputs) {
    o.background = Background::color(background);
    o.look.dim = 0.0f;
    o.look.vignette = false;
    o.look.slow_zoom = false;
  }
  return live;
}

Slide text_slide() { return Slide{SlideKind::Scripture, "", "", std::nullopt, ""}; }
// No test gives m.png to the picture cache, so this slide stays in its loading state and the
// probes see its black backdrop.
Slide media_slide() { return Slide{SlideKind::Media, "", "", MediaRef{MediaRefKind::Image, "m.png"}, ""}; }

// c * f >> 8 per channel, alpha kept.
Px darkened(Px p, int f) { return Px{p.r * f >> 8, p.g * f >> 8, p.b * f >> 8, p.a}; }
// Source s over d at weight trunc(opacity * 256).
Px over(Px d, Px s, float opacity) {
  // The arithmetic is whole-number and truncating, and has to match the canvas bit for bit because
  // the tests compare with equality. Example: red 200 over which blue 200 is laid at 0.875 gives a
  // = 224, so red is 200 * 32 >> 8 = 25 and blue is 200 * 224 >> 8 = 175.
  const int a = opacity_weight(opacity);
  auto mix = [a](int dv, int sv) { return (dv * (256 - a) + sv * a) >> 8; };
  return Px{mix(d.r, s.r), mix(d.g, s.g), mix(d.b, s.b), d.a};
}

// Runs every test of the suite on a single compositor, because loading the fonts is the slow part,
// while the picture cache and player registry are members and so start empty for each test.
// Whatever a render leaves in the compositor, such as the text region or the strip heights, can be
// read through c() afterwards, but it belongs to the latest render. Anything else that must not
// leak from one test to the next has to be reset in SetUp.
class RenderTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite and the matching teardown once
  // after the last, so the pointer is valid in every test body and the compositor is freed before
  // the program's static objects go.
  static void SetUpTestSuite() { shared_ = new Compositor(compositor_new()); }
  static void TearDownTestSuite() { delete shared_; }

  // Renders output `index` at time t with fresh per-test caches but the shared fonts.
  Canvas render(const LiveState& live, double t, int index = 0) {
    // A new canvas for every call keeps one picture from showing through in the next. The test
    // that wants a used canvas therefore calls render_output itself instead of this helper.
    Canvas canvas(kW, kH);
    vesperine::render_output(c(), canvas, live, index, t, &pictures_, &players_);
    return canvas;
  }
  Compositor& c() { return *shared_; }
  void SetUp() override {
    // The motion flag and the source set gather over renders, and the gradients and prepared
    // pictures would otherwise come from an earlier test. The switches skip_hidden_layers and
    // reuse_bases are not touched here, so a test that turns one off must leave it on again when
    // it ends.
    c().animating = false;
    c().wanted_sources.clear();
    c().gradients.clear();
    c().prepared.clear();
    // A size of zero equals no canvas used here, so the first render of a test cannot take the
    // compositor for one already set up for its size.
    c().size_width = c().size_height = 0;
  }
  // Vignette strength of one pixel, stored as one byte per pixel in rows of kW. It is valid only
  // after a render at kW x kH has filled the mask.
  std::uint8_t mask_at(int x, int y) { return c().vignette[static_cast<std::size_t>(y) * kW + x]; }

  static Compositor* shared_;
  FakePictureCache pictures_;
  FakePlayerRegistry players_;
};
Compositor* RenderTest::shared_ = nullptr;

// Mostly corners and edges, where a fill that stops one pixel short or a vignette shows first,
// with {1279, 719} as the very last pixel. All points must lie inside kW x kH, since they are also
// used to index the mask and the gradient bytes directly.
const std::pair<int, int> kProbes[] = {{0, 0}, {5, 5}, {640, 6}, {1274, 8}, {3, 714}, {1279, 719}, {200, 360}};

TEST_F(RenderTest, PlainColourBackgroundsFillTheOpaquePictureAndMirrorUsesTheFirstRecord) {
  for (const Color colour : {Color{0, 0, 0}, Color{255, 255, 255}, Color{12, 200, 99}, Color{1, 2, 3}}) {
    LiveState live = plain_state(colour);
    // The second record gets a colour of its own, so drawing the wrong record cannot go unnoticed
    // in either direction.
    live.outputs[1].background = Background::color({7, 8, 9});
    const Canvas screen = render(live, kT0);
    const Canvas stream = render(live, kT0, 1);
    // Set after the first two renders: the same index 1 that showed its own colour must now show
    // the colour of record 0.
    live.mirror = true;
    const Canvas mirrored = render(live, kT0, 1);
    for (const auto& [x, y] : kProbes) {
      EXPECT_EQ(px_at(screen, x, y), opaque(colour)) << x << "," << y;
      EXPECT_EQ(px_at(stream, x, y), opaque({7, 8, 9})) << x << "," << y;
      EXPECT_EQ(px_at(mirrored, x, y), opaque(colour)) << x << "," << y;
    }
  }
}

TEST_F(RenderTest, LayoutEffectsDimAndDarkenByTheirOwnAmounts) {
  const Px bg = opaque({200, 100, 50});
  struct Case {
    SlideLayout layout;
    bool media_slide;
    // Takes the default gradient's pixel and the mask value at the probe, since both vary over the
    // picture; a case ignores the one it does not need.
    std::function<Px(Px gradient, int m)> expected;
  };
  // The dim is applied before the vignette, and each step truncates, so the expectations keep that
  // order. For red 200 in the Full case the dim gives 200 * 192 >> 8 = 150; with a mask value of
  // 200 the vignette factor is 256 - (200 * 166 >> 8) = 127, and 150 * 127 >> 8 = 74. A mask value
  // of 0 gives factor 256 and changes nothing.
  const Case cases[] = {
      // Full: dim 0.25 (weight 64), then vignette 166.
      {SlideLayout::Full, false, [&](Px, int m) { return darkened(darkened(bg, 192), 256 - (m * 166 >> 8)); }},
      // Full with a picture slide: its black backdrop covers everything while the picture loads.
      {SlideLayout::Full, true, [&](Px, int) { return opaque(kBlack); }},
      {SlideLayout::LowerThird, false, [&](Px, int m) { return darkened(bg, 256 - (m * 102 >> 8)); }},
      // Cover: the default gradient covers the picture, darkened at 0.65 x 256 = 166.
      {SlideLayout::Cover, false, [&](Px g, int m) { return darkened(g, 256 - (m * 166 >> 8)); }},
      // Cover with a picture slide: the same black backdrop.
      {SlideLayout::Cover, true, [&](Px, int) { return opaque(kBlack); }},
      {SlideLayout::Transparent, false, [&](Px, int) { return bg; }},
  };
  const auto gradient = make_gradient_picture(kW, kH, kDefaultGradientA, kDefaultGradientB);
  for (const Case& k : cases) {
    LiveState live = plain_state({200, 100, 50});
    // Brings back the default dim and vignette that plain_state switched off, as these are what is
    // being measured. The zoom goes off again on the next line because it would make the picture
    // depend on time.
    live.outputs[0].look = Look{};
    live.outputs[0].look.slow_zoom = false;
    live.outputs[0].look.layout = k.layout;
    live.outputs[0].slide = k.media_slide ? media_slide() : text_slide();
    const Canvas canvas = render(live, kT0);
    for (const auto& [x, y] : kProbes) {
      const std::uint8_t* gp = gradient.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
      const Px g{gp[0], gp[1], gp[2], 255};
      // The mask is read here, after the render, because that render is what fills it.
      EXPECT_EQ(px_at(canvas, x, y), k.expected(g, mask_at(x, y)))
          << enum_name(k.layout) << (k.media_slide ? " media" : "") << " at " << x << "," << y;
    }
  }
  // Without this the test could pass on an empty mask: m = 0 turns every expected darkening into a
  // factor of 256, which is no darkening at all.
  EXPECT_GT(mask_at(0, 0), 100);  // the corners really are darkened
}

TEST_F(RenderTest, CornerSecondSourceGeometryAndTextRoom) {
  struct Case {
    float pip_size;
    std::uint8_t corner;
    float x, y, size;  // expected box
  };
  // Both sizes lie outside the allowed range, so the cases check the limits: 0.8 is held to 0.55
  // and 0.1 is raised to 0.2. The margin at the sides is 0.03 W = 38.4 px.
  const Case cases[] = {
      // 0.8 is drawn at 0.55 W; corner 3: bottom right, top at H - ph - 0.2 H.
      {0.8f, 3, 1280 - 704 - 38.4f, 720 - 396 - 144, 704},
      // 0.1 at 0.2 W; corner 0: top left at 0.12 H.
      {0.1f, 0, 38.4f, 86.4f, 256},
  };
  for (const Case& k : cases) {
    LiveState live = plain_state({0, 0, 90});
    live.outputs[0].pip = Background::color({0, 200, 0});
    live.outputs[0].pip_layout = PipLayout::Corner;
    live.outputs[0].pip_size = k.pip_size;
    live.outputs[0].pip_corner = k.corner;
    const Canvas canvas = render(live, kT0);
    const float ph = k.size * 9 / 16;
    // The box edges fall between pixels and are rounded to the nearest one. In the first case x =
    // 537.6 becomes 538 and the right edge 1241.6 becomes 1242, with y running from 180 to 576; x1
    // and y1 are one past the last pixel, hence the - 1 in the probes.
    const int x0 = static_cast<int>(std::lround(k.x)), y0 = static_cast<int>(std::lround(k.y));
    const int x1 = static_cast<int>(std::lround(k.x + k.size)), y1 = static_cast<int>(std::lround(k.y + ph));
    EXPECT_EQ(px_at(canvas, x0, y0), opaque({0, 200, 0})) << k.pip_size;
    EXPECT_EQ(px_at(canvas, x1 - 1, y1 - 1), opaque({0, 200, 0})) << k.pip_size;
    // The white border, 4s = 4 px wide, just outside the box.
    EXPECT_GT(px_at(canvas, x0 - 2, (y0 + y1) / 2).r, 200) << k.pip_size;
    // Thirty pixels to the left is beyond the border, and the box's shadow falls to the right and
    // down, so the plain background must be untouched. In the second case this is x = 8, still
    // inside the picture.
    EXPECT_EQ(px_at(canvas, x0 - 30, (y0 + y1) / 2), opaque({0, 0, 90})) << k.pip_size;
    // The text gives up the box width plus 1.5 margins of 0.03 W. For the 704 px box that is 57.6
    // + 704 = 761.6, leaving 518.4 px for text; for the 256 px box it leaves 966.4 px.
    const float w_cut = 0.045f * kW + k.size;
    const TextRegion r = c().text_region;
    // Odd corner numbers are on the right, so the text keeps the left part and starts at 0; even
    // ones are on the left and push the text past the box.
    EXPECT_FLOAT_EQ(r.x, k.corner % 2 ? 0.0f : w_cut);
    EXPECT_FLOAT_EQ(r.w, kW - w_cut);
  }
}

TEST_F(RenderTest, CornerFrameAndSourceMatchTheirPlainDrawingInEveryState) {
  pictures_.ready("p.png", solid_frame(48, 36, {250, 200, 0}));
  players_.put("v:10:/on.mp4", solid_frame(kW, kH, {0, 90, 200}));
  players_.put("c:tiny", solid_frame(1, 1, {255, 0, 255}));  // too small to scale: draws nothing
  struct Case {
    Background pip;
    double at;  // pip_t0 is kT0
  };
  // /off.mp4 and loading.png are registered nowhere, so they stand for a source with nothing to
  // show yet. The case at 0.2 s catches the fade: 0.2 / 0.6 is a third of the way, and the eased
  // value is 1 - (2/3)^3, about 0.70.
  const Case cases[] = {
      {Background::video("/on.mp4"), kT0 + 1},  {Background::video("/off.mp4"), kT0 + 1},
      {Background::video("/on.mp4"), kT0 + 0.2}, {Background::image("p.png"), kT0 + 1},
      {Background::image("loading.png"), kT0 + 1}, {Background::color({1, 2, 3}), kT0 + 1},
      {Background::gradient({200, 0, 0}, {0, 0, 200}), kT0 + 1}, {Background::camera("tiny"), kT0 + 1},
  };
  for (const Case& k : cases) {
    LiveState live = plain_state({40, 40, 40});
    OutputLive& o = live.outputs[0];
    o.pip = k.pip;
    o.pip_layout = PipLayout::Corner;
    o.pip_t0 = kT0;
    o.pip_corner = 1;
    const Canvas canvas = render(live, k.at);

    // The same picture drawn step by step with the canvas's own primitives.
    Canvas ref(kW, kH);
    // The final comparison covers the alpha bytes too, so the reference has to be as opaque as a
    // finished output.
    for (std::size_t i = 3; i < ref.pixels.size(); i += 4) ref.pixels[i] = 255;
    canvas_fill_rect(ref, 0, 0, kW, kH, Color{40, 40, 40}, 1.0f);
    const float pip_in = ease_out((k.at - kT0) / 0.6);
    const float size = 0.36f * kW, ph = size * 9 / 16, x = kW - size - 0.03f * kW, y = 0.12f * kH, b = 4;
    // Shadow, white frame and source are painted from the back to the front; another order would
    // let the shadow or the frame cover the source. All three fade with the same pip_in.
    canvas_round_rect(ref, x - b + 8, y - b + 10, size + 2 * b, ph + 2 * b, 10, kBlack, 0.4f * pip_in);
    canvas_round_rect(ref, x - b, y - b, size + 2 * b, ph + 2 * b, 8, kWhite, 0.95f * pip_in);
    // A second compositor draws the source so that the reference does not disturb the one under
    // test. It needs the same size, and it is handed the pictures the render just prepared so that
    // an image is drawn from the same pixels.
    Compositor plain;
    plain.size_width = kW, plain.size_height = kH;
    plain.prepared = c().prepared;
    draw_source_box(plain, ref, k.pip, x, y, size, ph, pip_in, &pictures_, &players_);
    EXPECT_TRUE(canvas.pixels == ref.pixels) << k.pip.text << " at " << k.at - kT0;
  }
}

TEST_F(RenderTest, SideBySideDrawsTwoBoxesOverTheBackdropWhateverTheLayout) {
  LiveState live = plain_state({210, 0, 0});
  live.outputs[0].pip = Background::color({0, 0, 220});
  live.outputs[0].pip_layout = PipLayout::Side;
  // A side layout with a text slide would normally claim a panel and narrow the text region. It is
  // set here to show that two boxes side by side take precedence, which the whole-picture region
  // at the end confirms.
  live.outputs[0].look.layout = SlideLayout::SideLeft;
  live.outputs[0].slide = text_slide();
  const Canvas canvas = render(live, kT0);
  // pw = 608, ph = 342, gap = 21.76: left box at x 21.12, right at 650.88, y 160.2.
  EXPECT_EQ(px_at(canvas, 22, 161), opaque({210, 0, 0}));
  EXPECT_EQ(px_at(canvas, 628, 501), opaque({210, 0, 0}));
  EXPECT_EQ(px_at(canvas, 652, 161), opaque({0, 0, 220}));
  EXPECT_EQ(px_at(canvas, 1258, 501), opaque({0, 0, 220}));
  const auto backdrop = make_gradient_picture(kW, kH, kSideBackdropA, kSideBackdropB);
  // This point is above both boxes, which start at y 160.2, and between them too, as the left one
  // ends at x 629.12 and the right one starts at 650.88. Only the backdrop can be seen there.
  const std::uint8_t* b = backdrop.data() + (std::size_t{40} * kW + 640) * 4;
  EXPECT_EQ(px_at(canvas, 640, 40), (Px{b[0], b[1], b[2], 255}));
  const TextRegion r = c().text_region;
  EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{0.0f, 0.0f, 1280.0f, 720.0f}));
}

TEST_F(RenderTest, SideLayoutsPutThePictureBesideThePanel) {
  for (const SlideLayout layout : {SlideLayout::SideLeft, SlideLayout::SideRight}) {
    LiveState live = plain_state({10, 160, 10});
    live.outputs[0].look.layout = layout;
    live.outputs[0].slide = text_slide();
    const Canvas canvas = render(live, kT0);
    const bool left = layout == SlideLayout::SideLeft;
    const int picture_x = left ? 900 : 300, panel_x = left ? 300 : 900;
    // The boundary is at 0.42 * 1280 = 537.6 for a left panel and 1280 - 537.6 = 742.4 for a right
    // one; the amber line covers the pixel in which it falls.
    const int divider_x = left ? 537 : 742;  // b = 0.42 W or W - 0.42 W
    EXPECT_EQ(px_at(canvas, picture_x, 360), opaque({10, 160, 10})) << enum_name(layout);
    // The panel's exact colour is deliberately left open here; the check is just that the
    // background does not show through unchanged.
    EXPECT_NE(px_at(canvas, panel_x, 360), opaque({10, 160, 10})) << enum_name(layout);
    EXPECT_EQ(px_at(canvas, divider_x, 360), opaque(kAmber)) << enum_name(layout);
    EXPECT_FLOAT_EQ(c().text_region.x, left ? 0.0f : kW - 0.42f * kW);
    EXPECT_FLOAT_EQ(c().text_region.w, 0.42f * kW);

    // A picture slide has no text: no side panel, the text region stays the whole picture
    // (the slide's own black backdrop then covers the background while its picture loads).
    live.outputs[0].slide = media_slide();
    const Canvas full = render(live, kT0);
    EXPECT_FLOAT_EQ(c().text_region.w, kW) << enum_name(layout);
    EXPECT_EQ(px_at(full, panel_x, 360), opaque(kBlack)) << enum_name(layout);
  }
}

TEST_F(RenderTest, BackgroundTransitionsAtMidTime) {
  const Px a = opaque({200, 0, 0}), b = opaque({0, 0, 200});
  // At t0 + 0.3 the eased progress is ease_out(0.5) = 0.875.
  struct Case {
    Transition transition;
    std::vector<std::tuple<int, int, Px>> probes;
  };
  // Progress 0.875 over 1280 px is 1120 px, which places the Push seam at x 160 and the Wipe edge
  // at x 1120. In Rise the old picture has moved up, so its bottom edge is at 701.1 and row 710
  // has black under the new one, while the new picture has not yet reached row 2, where the old
  // one still stands alone.
  const Case cases[] = {
      {Transition::Fade, {{640, 360, over(a, b, 0.875f)}, {0, 0, over(a, b, 0.875f)}}},
      // Old one at dx = -1120 (right edge 160), new one from 160.
      {Transition::Push, {{159, 360, a}, {160, 360, b}, {1279, 0, b}}},
      // Old one up 18.9 px, new one down 5.4 px at 0.875.
      {Transition::Rise, {{640, 2, a}, {640, 360, over(a, b, 0.875f)}, {640, 710, over(opaque(kBlack), b, 0.875f)}}},
      {Transition::Wipe, {{1119, 360, b}, {1120, 360, a}}},
      {Transition::Cut, {{0, 0, b}, {1279, 719, b}}},
  };
  for (const Case& k : cases) {
    LiveState live = plain_state({0, 0, 200});
    live.outputs[0].prev_background = Background::color(Color{200, 0, 0});
    live.outputs[0].bg_t0 = kT0;
    live.outputs[0].transition = k.transition;
    // Cleared by hand so that the value read after the render comes from that render and not from
    // an earlier case.
    c().animating = false;
    const Canvas canvas = render(live, kT0 + 0.3);
    for (const auto& [x, y, want] : k.probes) EXPECT_EQ(px_at(canvas, x, y), want) << enum_name(k.transition) << " " << x << "," << y;
    EXPECT_EQ(c().animating, k.transition != Transition::Cut) << enum_name(k.transition);
    // Over after 0.6 s: only the new background.
    c().animating = false;
    // Just past the 0.6 s length, where the old background must be gone and the flag must stay
    // down, or the output would go on being redrawn for nothing.
    const Canvas after = render(live, kT0 + 0.61);
    EXPECT_EQ(px_at(after, 100, 100), b) << enum_name(k.transition);
    EXPECT_FALSE(c().animating) << enum_name(k.transition);
  }
}

TEST_F(RenderTest, PushStartsWithTheNewBackgroundRightOfThePicture) {
  LiveState live = plain_state({0, 0, 200});
  live.outputs[0].prev_background = Background::color(Color{200, 0, 0});
  live.outputs[0].bg_t0 = kT0;
  live.outputs[0].transition = Transition::Push;
  const Canvas canvas = render(live, kT0);
  // At progress 0 the new background begins at x 1280, so even the last column must still be the
  // old one. An offset wrong by one pixel would show here.
  EXPECT_EQ(px_at(canvas, 1279, 360), opaque({200, 0, 0}));
}

TEST_F(RenderTest, BlackClearViewAndSlideFadeAtChosenTimes) {
  const Px bg = opaque({200, 120, 40});
  struct Case {
    const char* name;
    std::function<void(OutputLive&)> setup;
    double at;
    Px expected;
  };
  // Black and clear view take 0.5 s, a slide 0.6 s, and the chosen times are half-way or at the
  // end. Black at 0.875 has weight 224 and turns red 200 into 25; at 0.125 it has weight 32 and
  // gives 175. The fading slide's dim is 0.875 * 0.25, weight 56, so red becomes 200 * 200 >> 8 =
  // 156.
  const Case cases[] = {
      // Black on: 1 - (1 - 0.5)^3 = 0.875 at t0 + 0.25.
      {"black on", [](OutputLive& o) { o.black = true, o.black_t0 = kT0; }, kT0 + 0.25, over(bg, opaque(kBlack), 0.875f)},
      {"black off", [](OutputLive& o) { o.black = false, o.black_t0 = kT0; }, kT0 + 0.25, over(bg, opaque(kBlack), 0.125f)},
      {"black done", [](OutputLive& o) { o.black = true, o.black_t0 = kT0; }, kT0 + 0.5, opaque(kBlack)},
      // Clear view on: the dim follows the text to 0.125 (0.25 x 0.125 = weight 8); the background stays.
      {"clear view", [](OutputLive& o) { o.clean = true, o.clean_t0 = kT0, o.look.dim = 0.25f, o.slide = text_slide(); },
       kT0 + 0.25, over(bg, opaque(kBlack), 0.25f * 0.125f)},
      {"clear view done", [](OutputLive& o) { o.clean = true, o.clean_t0 = kT0, o.look.dim = 0.25f, o.slide = text_slide(); },
       kT0 + 0.5, bg},
      // A slide fading in from none: text presence ease_out(0.5) = 0.875 carries the dim.
      {"slide fade", [](OutputLive& o) { o.slide = text_slide(), o.slide_t0 = kT0, o.look.dim = 0.25f; }, kT0 + 0.3,
       over(bg, opaque(kBlack), 0.875f * 0.25f)},
      // With Cut the new slide is there at once.
      {"slide cut", [](OutputLive& o) { o.slide = text_slide(), o.slide_t0 = kT0, o.look.dim = 0.25f, o.transition = Transition::Cut; },
       kT0 + 0.3, over(bg, opaque(kBlack), 0.25f)},
  };
  for (const Case& k : cases) {
    LiveState live = plain_state({200, 120, 40});
    // The setup runs over a state with dim 0, which is why each case that expects a dim sets it
    // itself.
    k.setup(live.outputs[0]);
    const Canvas canvas = render(live, k.at);
    // Without a vignette the fades are even over the whole picture, so two opposite corners must
    // agree.
    EXPECT_EQ(px_at(canvas, 3, 3), k.expected) << k.name;
    EXPECT_EQ(px_at(canvas, 1276, 716), k.expected) << k.name;
  }
}

TEST_F(RenderTest, AnimatingExactlyWhileSomethingMoves) {
  struct Case {
    const char* name;
    std::function<void(LiveState&)> setup;
    double at;
    bool moving;
  };
  // Several cases come in pairs on both sides of an end: black still moves at 0.49 s and is still
  // at 0.5 s, the second source moves at 0.5 s and is still at 0.6 s. A flag that stays up wastes
  // redraws, and one that drops early freezes a fade before its last step.
  const Case cases[] = {
      {"fresh state", [](LiveState&) {}, kT0, false},
      {"default look, colour", [](LiveState& l) { l.outputs[0].look = Look{}; }, kT0, false},
      {"black fading", [](LiveState& l) { l.outputs[0].black = true, l.outputs[0].black_t0 = kT0; }, kT0 + 0.49, true},
      {"black done", [](LiveState& l) { l.outputs[0].black = true, l.outputs[0].black_t0 = kT0; }, kT0 + 0.5, false},
      {"clear view fading", [](LiveState& l) { l.outputs[0].clean_t0 = kT0; }, kT0 + 0.4, true},
      {"second source fading", [](LiveState& l) { l.outputs[0].pip_t0 = kT0; }, kT0 + 0.5, true},
      {"second source done", [](LiveState& l) { l.outputs[0].pip_t0 = kT0; }, kT0 + 0.6, false},
      {"slide moving", [](LiveState& l) { l.outputs[0].slide = text_slide(), l.outputs[0].slide_t0 = kT0; }, kT0 + 0.5, true},
      {"slide moving under clear view",
       [](LiveState& l) { l.outputs[0].slide = text_slide(), l.outputs[0].slide_t0 = kT0, l.outputs[0].clean = true; },
       kT0 + 0.5, false},
      {"side panel coming",
       [](LiveState& l) {
         // With Cut the slide itself appears at once, so the motion comes from the clear view
         // change 0.4 s ago, which has 0.1 s of its 0.5 s left.
         l.outputs[0].look.layout = SlideLayout::SideLeft, l.outputs[0].slide = text_slide(), l.outputs[0].slide_t0 = kT0;
         l.outputs[0].transition = Transition::Cut, l.outputs[0].clean_t0 = kT0 - 0.4;
       },
       kT0, true},
      {"camera", [](LiveState& l) { l.outputs[0].background = Background::camera("0|Cam"); }, kT0, true},
      {"picture loading", [](LiveState& l) { l.outputs[0].background = Background::image("loading.png"); }, kT0, true},
      {"picture with slow zoom", [](LiveState& l) { l.outputs[0].background = Background::image("p.png"), l.outputs[0].look.slow_zoom = true; }, kT0, true},
      {"picture still", [](LiveState& l) { l.outputs[0].background = Background::image("p.png"); }, kT0, false},
  };
  pictures_.ready("p.png", solid_frame(64, 36, {5, 5, 5}));
  for (const Case& k : cases) {
    LiveState live = plain_state({20, 20, 20});
    k.setup(live);
    c().animating = false;
    render(live, k.at);  // the picture, if any, is prepared here
    // The flag raised while the picture was being prepared is dropped, so the second render alone
    // is judged.
    c().animating = false;
    render(live, k.at);
    EXPECT_EQ(c().animating, k.moving) << k.name;
  }
}

TEST_F(RenderTest, ReservationsFollowEachOutputsOwnPlaceFlagsEvenInSamePicture) {
  LiveState live = plain_state({0, 0, 0});
  live.mirror = true;
  // The ticker is placed on the second output and not on the first. Both draw the same record
  // because of mirror, yet just output 1 may keep room for the strip.
  live.ticker.place = Where{false, true};
  live.ticker.show = Showable{true, kT0};
  const float s = kH / 720.0f;
  struct Case {
    int index;
    double at;
    float ticker;
  };
  // Half-way through its 0.55 s slide-in the strip stands at ease_out(0.5) = 0.875 of 44s.
  for (const Case k : {Case{0, kT0 + 1, 0.0f}, Case{1, kT0 + 1, 44 * s}, Case{1, kT0 + 0.275, 44 * s * 0.875f}}) {
    c().animating = false;
    render(live, k.at, k.index);
    EXPECT_FLOAT_EQ(c().ticker_height, k.ticker) << k.index << " at " << k.at - kT0;
    // The text ends 26s above whatever is reserved at the bottom. Half-way through the slide-in
    // the strip takes 44 * 0.875 = 38.5 px, so without captions the text ends at 720 - 26 - 38.5 =
    // 655.5. The caption height is read back from the compositor, not assumed.
    EXPECT_FLOAT_EQ(c().text_bottom, kH - 26 * s - k.ticker - c().caption_height) << k.index;
    EXPECT_FLOAT_EQ(c().slide_top, kH);
    EXPECT_FLOAT_EQ(c().graphics_fade, 1.0f);
    EXPECT_FLOAT_EQ(c().clean_fade, 1.0f);
  }
}

TEST_F(RenderTest, LiveSourcesOfThePictureAreCollectedUnderTheirKeys) {
  LiveState live = plain_state({0, 0, 0});
  live.outputs[0].background = Background::video("/media/loop one.mp4");
  live.outputs[0].pip = Background::camera("v4l2:/dev/video0|USB Camera");
  live.outputs[0].pip_layout = PipLayout::Corner;
  live.outputs[1].background = Background::camera("screen:1|Display 1");
  // Two renders in a row without clearing: the set must hold the sources of both outputs,
  // including the corner camera.
  render(live, kT0, 0);
  render(live, kT0, 1);
  EXPECT_EQ(c().wanted_sources, (std::set<std::string>{"v:10:/media/loop one.mp4", "c:v4l2:/dev/video0|USB Camera",
                                                       "c:screen:1|Display 1"}));
  // Frames arriving later are drawn without any change to the state.
  players_.put("v:10:/media/loop one.mp4", solid_frame(kW, kH, {1, 99, 1}));
  // The frame has the canvas's own size, so its colour arrives unscaled, and the point is below
  // and left of the places a corner box can take.
  EXPECT_EQ(px_at(render(live, kT0), 5, 700), opaque({1, 99, 1}));
}

TEST_F(RenderTest, LayersUnderACoveringBreakAreSkippedWithoutChangingThePicture) {
  pictures_.ready("bg.png", solid_frame(64, 36, {120, 30, 200}));
  pictures_.ready("ad1.png", solid_frame(kW, kH, {200, 10, 10}));
  pictures_.ready("ad2.png", solid_frame(kW, kH, {10, 200, 10}));
  players_.put("v:10:/bg.mp4", solid_frame(kW, kH, {0, 90, 200}));
  players_.put("v:10:/pip.mp4", solid_frame(640, 360, {250, 250, 0}));
  players_.put("c:cam|Camera", solid_frame(640, 360, {30, 160, 90}));
  players_.put("v:11:/sermon.mp4", solid_frame(kW, kH, {70, 70, 70}));
  // With both flags of the reference set, the slide's video is asked for under v:11:, a different
  // key from the v:10: of background videos.
  const Slide sermon{SlideKind::Media, "", "", MediaRef{MediaRefKind::Video, "/sermon.mp4", true, true}, ""};
  const std::vector<AdItem> picture_ads = {AdItem::image("ad1.png"), AdItem::image("ad2.png")};

  struct Scene {
    const char* name;
    std::function<void(LiveState&)> set;
  };
  const Scene scenes[] = {
      {"video background, corner video, text slide, dim and vignette",
       [&](LiveState& l) {
         OutputLive& o = l.outputs[0];
         o.background = Background::video("/bg.mp4");
         o.pip = Background::video("/pip.mp4");
         o.pip_layout = PipLayout::Corner;
         o.slide = Slide{SlideKind::Scripture, "In the beginning was the Word.", "John 1:1", std::nullopt, ""};
         o.look.dim = 0.4f;
         o.look.vignette = true;
         l.brk.ads = picture_ads;
       }},
      {"framed camera beside a picture, no ads",
       [&](LiveState& l) {
         OutputLive& o = l.outputs[0];
         o.background = Background::camera("cam|Camera");
         o.pip = Background::image("bg.png");
         o.pip_layout = PipLayout::Side;
         // The adjustment is found under the same string that names the camera, so both have to be
         // spelled alike.
         l.cam_adjust["cam|Camera"] = CamAdjust{1.5f, 0.3f, -0.2f};
       }},
      {"side layout with a picture and a sermon video slide, text ad",
       [&](LiveState& l) {
         OutputLive& o = l.outputs[0];
         o.background = Background::image("bg.png");
         o.look.layout = SlideLayout::SideLeft;
         o.slide = sermon;
         l.brk.ads = {AdItem::text("Coffee after", "In the hall", Color{90, 60, 30})};
       }},
      {"push from a picture to a video with slow zoom, corner camera fading in",
       [&](LiveState& l) {
         OutputLive& o = l.outputs[0];
         o.prev_background = Background::image("bg.png");
         o.background = Background::video("/bg.mp4");
         o.transition = Transition::Push;
         // Timed for the render at kT0 + 3.0, when the push is 0.2 s and the corner fade 0.1 s
         // into its run. Both would raise the motion flag while hidden, so the skipping path has
         // to report them without drawing them.
         o.bg_t0 = kT0 + 2.8;
         o.look.slow_zoom = true;
         o.pip = Background::camera("cam|Camera");
         o.pip_layout = PipLayout::Corner;
         o.pip_t0 = kT0 + 2.9;
         l.brk.ads = picture_ads;
       }},
  };
  // Fading in (nothing skipped), just covering, steady, and during an ad cross-fade.
  const double times[] = {kT0 + 0.4, kT0 + 0.8, kT0 + 3.0, kT0 + 8.2};
  for (const Scene& scene : scenes) {
    LiveState live = plain_state({40, 40, 40});
    scene.set(live);
    live.brk.place = Where{true, true};
    live.brk.show = Showable{true, kT0};
    // Each ad stands for 8 s, so with two ads the last of the times, 8.2 s, falls in the change
    // from the first to the second.
    live.brk.ad_seconds = 8.0f;
    live.brk.ends_at = kT0 + 300.0;
    for (const double t : times) {
      // The first render draws every layer and is the reference for the one below, which may skip.
      // Besides the pixels, the flag and the sources must agree, because they decide whether
      // drawing goes on and which players are kept running.
      c().skip_hidden_layers = false;
      c().animating = false;
      c().wanted_sources.clear();
      const Canvas everything = render(live, t);
      const bool animating_everything = c().animating;
      const std::set<std::string> sources_everything = c().wanted_sources;
      c().skip_hidden_layers = true;
      c().animating = false;
      // The set gathers over renders; without clearing it the second one would still hold the
      // first one's sources and the comparison could not fail.
      c().wanted_sources.clear();
      const Canvas skipped = render(live, t);
      EXPECT_TRUE(skipped.pixels == everything.pixels) << scene.name << " at " << t - kT0;
      EXPECT_EQ(c().animating, animating_everything) << scene.name << " at " << t - kT0;
      EXPECT_EQ(c().wanted_sources, sources_everything) << scene.name << " at " << t - kT0;
    }
  }
  // The sermon keeps playing (and sounding) under the break, and the background picture stays prepared.
  LiveState live = plain_state({40, 40, 40});
  live.outputs[0].slide = sermon;
  live.outputs[0].background = Background::image("bg.png");
  live.brk.place = Where{true, true};
  live.brk.show = Showable{true, kT0};
  c().wanted_sources.clear();
  c().prepared.clear();
  // Skipping is still on from the loop above. The set and the prepared pictures were emptied just
  // before, so what is found below was put there by this render, although the break covers it all.
  render(live, kT0 + 3.0);
  EXPECT_EQ(c().wanted_sources.count("v:11:/sermon.mp4"), 1u);
  EXPECT_EQ(c().prepared.count({"bg.png", PictureFit::Cover}), 1u);
}

// A background that replaces every pixel is drawn without clearing first;
// whatever the canvas held before, the picture is the same opaque one.
TEST_F(RenderTest, PicturesDoNotDependOnWhatTheCanvasHeldBefore) {
  pictures_.ready("full.png", solid_frame(kW, kH, {10, 20, 30}));
  RgbaFrame stripes = solid_frame(64, 36, {200, 100, 50});
  // Twelve bytes are three pixels, so every third pixel gets red 7. A row of 64 is not a multiple
  // of three, which shifts the pattern from row to row and makes any difference in scaling or zoom
  // visible.
  for (std::size_t i = 0; i < stripes.pixels.size(); i += 12) stripes.pixels[i] = 7;
  pictures_.ready("small.png", stripes);
  players_.put("v:10:/same.mp4", solid_frame(kW, kH, {0, 90, 200}));
  players_.put("v:10:/small.mp4", stripes);
  players_.put("c:cam|Camera", stripes);
  players_.put("c:exact|Camera", solid_frame(kW, kH, {90, 0, 0}));
  players_.put("c:dot|Camera", solid_frame(1, 1, {255, 0, 255}));
  struct Case {
    Background background;
    bool slow_zoom;
    CamAdjust adjust;
  };
  // The list mixes backgrounds that fill the whole picture with ones that cannot: a picture still
  // loading, a video without a frame and a 1 x 1 camera frame. The latter must still give opaque
  // pixels, so old contents may not be left standing behind them.
  const Case cases[] = {
      {Background::image("full.png"), false, {}},   {Background::image("full.png"), true, {}},
      {Background::image("small.png"), true, {}},   {Background::image("loading.png"), true, {}},
      {Background::video("/same.mp4"), false, {}},  {Background::video("/small.mp4"), false, {}},
      {Background::video("/none.mp4"), false, {}},  {Background::camera("cam|Camera"), false, {1.5f, 0.3f, -0.2f}},
      {Background::camera("cam|Camera"), false, {}}, {Background::camera("exact|Camera"), false, {}},
      {Background::camera("exact|Camera"), false, {2.0f, 1.0f, 0.0f}}, {Background::camera("dot|Camera"), false, {}},
      {Background::gradient({200, 0, 0}, {0, 0, 200}), false, {}}, {Background::color({1, 2, 3}), false, {}},
  };
  std::vector<std::uint8_t> garbage(std::size_t{kW} * kH * 4);
  // Fixed noise computed from the index, alpha bytes included, so a failure repeats in the same
  // way on every run.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
  for (const Case& k : cases) {
    LiveState live = plain_state({0, 0, 0});
    live.outputs[0].background = k.background;
    live.outputs[0].look.slow_zoom = k.slow_zoom;
    live.cam_adjust["cam|Camera"] = live.cam_adjust["exact|Camera"] = k.adjust;
    render(live, kT0);  // prepares the pictures
    // Both compared renders come after the preparing one and use the same time, so what the canvas
    // held before is the one thing that differs.
    const Canvas fresh = render(live, kT0 + 5);
    Canvas used(kW, kH, garbage);
    vesperine::render_output(c(), used, live, 0, kT0 + 5, &pictures_, &players_);
    EXPECT_TRUE(used.pixels == fresh.pixels) << k.background.text;
    bool opaque_everywhere = true;
    // Alpha is byte 3 of every 4; a single value other than 255 turns the result false for good.
    for (std::size_t i = 3; i < fresh.pixels.size(); i += 4) opaque_everywhere &= fresh.pixels[i] == 255;
    EXPECT_TRUE(opaque_everywhere) << k.background.text;
  }
}

// A still scene's base layers are copied from an earlier render (its own or
// the other output's); the pictures, the motion flag and the live sources are
// those of drawing everything, through fades, going back in time, a break and
// a picture that is prepared again.
TEST_F(RenderTest, KeptBaseLayersGiveThePicturesOfDrawingEverything) {
  pictures_.ready("bg.png", solid_frame(64, 36, {120, 30, 200}));
  pictures_.ready("logo.png", solid_frame(40, 20, {250, 250, 250}));
  const Slide verse{SlideKind::Scripture, "In the beginning was the Word, and the Word was with God.", "John 1:1",
                    std::nullopt, ""};
  const Slide verse2{SlideKind::Scripture, "The light shines in the darkness.", "John 1:5", std::nullopt, ""};
  const Slide song{SlideKind::Lyrics, "Amazing grace\nHow sweet the sound", "J. Newton", std::nullopt, ""};
  struct Scene {
    const char* name;
    std::function<void(LiveState&)> set;
  };
  // The scenes differ in what may change the base layers from one step to the next: a slide or
  // background in transition, room kept for the ticker, a corner picture fading in, and outputs
  // that share a record or do not.
  const Scene scenes[] = {
      {"full scene in Same picture, graphics on the stream",
       [&](LiveState& l) {
         l.mirror = true;
         OutputLive& o = l.outputs[0];
         o.background = Background::image("bg.png");
         o.look.dim = 0.25f;
         o.look.vignette = true;
         o.slide = verse;
         o.prev_slide = verse2;
         o.slide_t0 = kT0;
         l.lower_third.show = l.ticker.show = l.logo.show = Showable{true, kT0 - 10};
         l.logo.image = "logo.png";
         l.is_live = true;
       }},
      {"lower-third layout over the ticker's reservation, clear view ended at the change",
       [&](LiveState& l) {
         l.mirror = true;
         OutputLive& o = l.outputs[0];
         o.look.layout = SlideLayout::LowerThird;
         o.slide = verse;
         o.clean_t0 = kT0;
         // The stamp lies in the future at the first two steps, so the graphics start to come in
         // while the steps run.
         l.ticker.show = l.lower_third.show = Showable{true, kT0 + 0.2};
       }},
      {"lyrics with a credit above the ticker, cut, corner picture fading in",
       [&](LiveState& l) {
         l.mirror = true;
         OutputLive& o = l.outputs[0];
         o.slide = song;
         o.transition = Transition::Cut;
         o.slide_t0 = kT0;
         o.pip = Background::image("bg.png");
         o.pip_layout = PipLayout::Corner;
         o.pip_t0 = kT0;
         l.ticker.show = Showable{true, kT0 - 10};
       }},
      {"two outputs apart, a background push, a break that covers",
       [&](LiveState& l) {
         l.outputs[0].background = Background::image("bg.png");
         l.outputs[0].prev_background = Background::color({0, 90, 0});
         l.outputs[0].transition = Transition::Push;
         l.outputs[0].bg_t0 = kT0;
         l.outputs[1].slide = verse;
         l.outputs[1].look.layout = SlideLayout::Cover;
         l.brk.place = Where{false, true};
         l.brk.show = Showable{true, kT0 + 1.0};
       }},
  };
  // The order matters: the first step lies before the changes, the next ones cross the fades and
  // come to rest, then 0.2 goes back from 2.5 into the fades, where a base kept from the still
  // scene would be wrong.
  const double times[] = {kT0 - 0.5, kT0 + 0.1, kT0 + 0.3, kT0 + 2.0, kT0 + 2.5, kT0 + 0.2, kT0 + 3.0, kT0 + 3.5};
  for (const Scene& scene : scenes) {
    LiveState live = plain_state({40, 40, 40});
    scene.set(live);
    for (std::size_t k = 0; k < std::size(times); ++k) {
      if (k == 6) {
        // The prepared picture was dropped and the file changed meanwhile.
        c().prepared.clear();
        pictures_.ready("bg.png", solid_frame(64, 36, {10, 200, 10}));
      }
      // Both outputs are drawn at each time, so in the mirrored scenes output 1 can find a base
      // that output 0 has just left, though its own graphics differ.
      for (int index = 0; index < 2; ++index) {
        // The full drawing comes first and is the reference; the same time is then drawn again
        // with reuse allowed.
        c().reuse_bases = false;
        c().animating = false;
        c().wanted_sources.clear();
        const Canvas everything = render(live, times[k], index);
        const bool animating_everything = c().animating;
        c().reuse_bases = true;
        c().animating = false;
        const Canvas kept = render(live, times[k], index);
        EXPECT_TRUE(kept.pixels == everything.pixels) << scene.name << ", step " << k << ", output " << index;
        EXPECT_EQ(c().animating, animating_everything) << scene.name << ", step " << k << ", output " << index;
      }
    }
    pictures_.ready("bg.png", solid_frame(64, 36, {120, 30, 200}));
  }
}

TEST_F(RenderTest, RendererHandsOverBothPicturesAndTheMotionFlag) {
  auto renderer = make_output_renderer();
  // The size is given before the first render; the pixel buffer checked below must match it, 320 *
  // 180 * 4 = 230400 bytes.
  renderer->resize(320, 180);
  LiveState live = plain_state({9, 8, 7});
  live.outputs[1].background = Background::video("/v.mp4");
  renderer->begin_render();
  // Neither a picture cache nor a player registry is passed. The plain colour needs none, and the
  // video of the second output must still be asked for under its key and count as moving.
  renderer->render_output(0, live, kT0, nullptr, nullptr);
  renderer->render_output(1, live, kT0, nullptr, nullptr);
  EXPECT_TRUE(renderer->animating());
  EXPECT_EQ(renderer->wanted_sources(), (std::set<std::string>{"v:10:/v.mp4"}));
  ASSERT_EQ(renderer->pixels(0).size(), 320u * 180 * 4);
  // Pixel 500 is column 180 of row 1, and its first byte is the red 9 of the background.
  EXPECT_EQ(renderer->pixels(0)[4 * 500], 9);
  EXPECT_EQ(renderer->pixels(1)[4 * 500 + 3], 255);  // opaque black without a frame
  // Starting a new round is what empties the flag and the source set; the two calls above added to
  // them.
  renderer->begin_render();
  EXPECT_FALSE(renderer->animating());
  EXPECT_TRUE(renderer->wanted_sources().empty());
}

// A few scenes written as PNG beside the test program for a look by eye; the
// probes above are what is checked.
TEST_F(RenderTest, ScenesSavedForALook) {
  const std::filesystem::path dir = program_folder().value() / "compositor_scenes";
  // Does nothing when the folder is already there, so the test can be run again.
  std::filesystem::create_directories(dir);
  struct Scene {
    const char* file;
    std::function<void(LiveState&)> setup;
    double at;
  };
  const Scene scenes[] = {
      {"default_full.png", [](LiveState& l) { l.outputs[0] = OutputLive{}, l.outputs[0].slide = text_slide(); }, kT0},
      {"corner_pip.png",
       [](LiveState& l) {
         // A fresh OutputLive replaces the plain record, so this scene shows the default look and
         // not the bare one of plain_state.
         l.outputs[0] = OutputLive{}, l.outputs[0].pip = Background::color({40, 120, 200});
         l.outputs[0].pip_layout = PipLayout::Corner, l.outputs[0].pip_corner = 3;
       },
       kT0},
      {"side_by_side.png",
       [](LiveState& l) {
         l.outputs[0].pip = Background::gradient({200, 80, 40}, {40, 20, 90}), l.outputs[0].pip_layout = PipLayout::Side;
       },
       kT0},
      {"side_left.png",
       [](LiveState& l) {
         l.outputs[0].background = Background::color({60, 140, 90}), l.outputs[0].look.layout = SlideLayout::SideLeft;
         l.outputs[0].slide = text_slide();
       },
       kT0},
      {"wipe_mid.png",
       [](LiveState& l) {
         l.outputs[0] = OutputLive{}, l.outputs[0].prev_background = Background::color({180, 60, 60});
         // At 0.2 s the eased progress is about 0.70, which puts the wipe edge near x 901.
         l.outputs[0].bg_t0 = kT0, l.outputs[0].transition = Transition::Wipe;
       },
       kT0 + 0.2},
  };
  for (const Scene& k : scenes) {
    LiveState live = plain_state({0, 0, 0});
    k.setup(live);
    const Canvas canvas = render(live, k.at);
    // The pictures themselves are not judged here: the test fails if the middle pixel is not
    // opaque or the file cannot be written.
    EXPECT_EQ(px_at(canvas, 640, 360).a, 255) << k.file;
    EXPECT_TRUE(test::write_picture_file(dir / k.file, kW, kH, canvas.pixels.data())) << k.file;
  }
}

}  // namespace
}  // namespace vesperine
