// The update operations on a real engine block, on a clock the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/operations.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// Runs the operations on a real engine and reads the result back through snapshots. The fixture
// puts a manual clock at 50 s and turns mirroring off, so a fade stamp can be worked out by hand:
// an operation after a two-second advance stamps 52. Some operations take an output index, 0 or 1,
// while others take a place, where 0 is both outputs, 1 is output 0 and 2 is output 1. Mirroring
// makes many of them reach both outputs whatever number they were given. Two helpers build input:
// one makes a title slide, the other a graphics change that restates what is live.
Slide title_slide(std::string text) {
  Slide s;
  s.kind = SlideKind::Title;
  s.text = std::move(text);
  return s;
}

class OperationsTest : public ::testing::Test {
 protected:
  // Mirroring is set to false explicitly because most tests address one output at a time. Tests
  // that need both outputs tied together switch it on themselves.
  void SetUp() override {
    clock_->set_seconds(50.0);
    LiveState live;
    live.mirror = false;
    engine_ = engine_new(std::move(live));
  }
  // Returns a copy, so a snapshot held as "before" stays as it was while later operations change
  // the engine.
  LiveState snap() const { return engine_snapshot(*engine_); }
  Engine& engine() { return *engine_; }

  // Declared ahead of engine_, so it is constructed before the engine pointer and destroyed after
  // it. Keep this order if the engine must not outlive the manual clock.
  test::ScopedManualClock clock_;
  SharedEngine engine_;
};

// The operations run one after another on the same engine, so some find nothing to do. clear_pip
// with true has already emptied both outputs when clear_pip_if_source runs, and the version must
// still rise.
TEST_F(OperationsTest, EveryOperationRaisesVersion) {
  using Op = std::function<void(Engine&)>;
  const std::pair<const char*, Op> ops[] = {
      {"show_slide_on", [](Engine& e) { show_slide_on(e, 0, title_slide("a"), Transition::Fade); }},
      {"show_start_slide", [](Engine& e) { show_start_slide(e, title_slide("Welcome")); }},
      {"clear_slide", [](Engine& e) { clear_slide(e, Transition::Fade, 0); }},
      {"show_background", [](Engine& e) { show_background(e, 0, Background::color({1, 1, 1}), Transition::Cut); }},
      {"reset_background", [](Engine& e) { reset_background(e, Transition::Fade, 1); }},
      {"set_gradient_background",
       [](Engine& e) { set_gradient_background(e, {1, 2, 3}, {4, 5, 6}, Transition::Fade, 0); }},
      {"show_pip", [](Engine& e) { show_pip(e, 0, Background::camera("c|C"), PipLayout::Corner); }},
      {"clear_pip", [](Engine& e) { clear_pip(e, true, 0); }},
      {"clear_pip_if_source", [](Engine& e) { clear_pip_if_source(e, 0, Background::camera("c|C")); }},
      {"set_pip_size_corner", [](Engine& e) { set_pip_size_corner(e, 0, kPipSizeLarge, 2); }},
      {"set_layout", [](Engine& e) { set_layout(e, SlideLayout::Cover, 0); }},
      {"set_look", [](Engine& e) { set_look(e, 0, Look{}); }},
      {"toggle_black", [](Engine& e) { toggle_black(e, std::nullopt, 0); }},
      {"toggle_clean", [](Engine& e) { toggle_clean(e, 1, 0); }},
      {"mirror_on", [](Engine& e) { mirror_on(e); }},
      {"mirror_off", [](Engine& e) { mirror_off(e); }},
      {"apply_graphics", [](Engine& e) { apply_graphics(e, GraphicsChange{}); }},
      {"show_lower_third_and_logo", [](Engine& e) { show_lower_third_and_logo(e); }},
      {"set_logo_text", [](Engine& e) { set_logo_text(e, "St Anne"); }},
      {"set_logo_image", [](Engine& e) { set_logo_image(e, "/p/logo.png"); }},
      {"set_break_scene", [](Engine& e) { set_break_scene(e, BreakScene{}); }},
      {"add_image_ad", [](Engine& e) { add_image_ad(e, "/p/ad.png"); }},
      {"add_video_ad", [](Engine& e) { add_video_ad(e, "/v/ad.mp4"); }},
      {"show_break_screen", [](Engine& e) { show_break_screen(e, 5.0f); }},
      {"hide_break_screen", [](Engine& e) { hide_break_screen(e); }},
      {"set_live_flag", [](Engine& e) { set_live_flag(e); }},
      {"clear_live_flag", [](Engine& e) { clear_live_flag(e); }},
      {"set_canvas_size", [](Engine& e) { set_canvas_size(e, 1920, 1080); }},
      {"set_cam_adjust", [](Engine& e) { set_cam_adjust(e, "c|C", CamAdjust{2.0f, 0.5f, -0.5f}); }},
  };
  // Pins the size of the table, so a row cannot be dropped or added without this number being
  // changed as well.
  static_assert(std::size(ops) == 29);
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    const std::uint64_t before = snap().version;
    op(engine());
    // Asks only for a higher number, which leaves an operation free to count more than one step.
    EXPECT_GT(snap().version, before);
  }
}

TEST_F(OperationsTest, VersionWrapsAroundAndStillChanges) {
  // The lambda stores the maximum minus one and engine_update then adds one, leaving the maximum.
  // The next operation adds one more, and unsigned arithmetic wraps to 0. Code that watches the
  // version should therefore test for a different value, not a larger one.
  engine_update(engine(), [](LiveState& live) { live.version = std::numeric_limits<std::uint64_t>::max() - 1; });
  set_live_flag(engine());
  EXPECT_EQ(snap().version, 0u);
}

TEST_F(OperationsTest, OutputIndexOutsideZeroAndOneChangesNothingButVersion) {
  // Both outputs get a slide, a background and a second source first, so that a clear or reset
  // landing on the wrong output has something to remove and shows up in the comparison.
  show_slide_on(engine(), 0, title_slide("on air"), Transition::Cut);
  show_background(engine(), 0, Background::color({9, 9, 9}), Transition::Cut);
  show_pip(engine(), 0, Background::camera("c|C"), PipLayout::Corner);
  using Op = std::function<void(Engine&, int)>;
  // These operations take an output index. The two toggles also get place 0, which would mean both
  // outputs if no index were given; a bad index must not fall back to it.
  const std::pair<const char*, Op> ops[] = {
      {"clear_slide", [](Engine& e, int i) { clear_slide(e, Transition::Fade, i); }},
      {"reset_background", [](Engine& e, int i) { reset_background(e, Transition::Fade, i); }},
      {"set_gradient_background", [](Engine& e, int i) { set_gradient_background(e, {}, {}, Transition::Fade, i); }},
      {"clear_pip", [](Engine& e, int i) { clear_pip(e, false, i); }},
      {"set_look", [](Engine& e, int i) { set_look(e, i, Look{Font::SansBold}); }},
      {"toggle_black", [](Engine& e, int i) { toggle_black(e, i, 0); }},
      {"toggle_clean", [](Engine& e, int i) { toggle_clean(e, i, 0); }},
  };
  // Mirroring is tried both ways because it widens a valid index to both outputs for several of
  // these operations. It must not do so for an invalid one.
  for (bool mirror : {false, true}) {
    engine_update(engine(), [mirror](LiveState& live) { live.mirror = mirror; });
    for (const auto& [name, op] : ops) {
      // 2 is the first index past the end and also a valid place code, so it catches an operation
      // that confuses the two. -1 catches a missing lower bound.
      for (int index : {2, -1, 1000}) {
        SCOPED_TRACE(::testing::Message() << name << " index " << index << " mirror " << mirror);
        const LiveState before = snap();
        op(engine(), index);
        LiveState after = snap();
        // The call still counts as exactly one update, even though neither output changed.
        EXPECT_EQ(after.version, before.version + 1);
        EXPECT_EQ(after.outputs, before.outputs);
      }
    }
  }
}

TEST_F(OperationsTest, ShowSlideKeepsPreviousAndStampsFadeOnlyOnChange) {
  show_slide_on(engine(), 0, title_slide("one"), Transition::Fade);
  clock_->advance_seconds(2.0);
  // Place 2 is output 1 alone, so output 0 keeps "one" while output 1 moves it to prev_slide.
  show_slide_on(engine(), 2, title_slide("two"), Transition::Push);
  LiveState s = snap();
  EXPECT_EQ(s.outputs[0].slide->text, "one");
  EXPECT_EQ(s.outputs[1].slide->text, "two");
  EXPECT_EQ(s.outputs[1].prev_slide->text, "one");
  EXPECT_EQ(s.outputs[1].slide_t0, 52.0);
  EXPECT_EQ(s.outputs[1].transition, Transition::Push);

  clock_->advance_seconds(1.0);
  const std::uint64_t v = s.version;
  // The slide is equal to the one on air, so the call is treated as no change: the stamp stays at
  // 52 although the clock reads 53, and Wipe is not stored. Restamping here would restart a fade
  // that had already begun.
  show_slide_on(engine(), 2, title_slide("two"), Transition::Wipe);
  s = snap();
  EXPECT_EQ(s.outputs[1].slide_t0, 52.0);
  EXPECT_EQ(s.outputs[1].transition, Transition::Push);
  EXPECT_GT(s.version, v);
}

TEST_F(OperationsTest, StartSlideCutsOntoBothOutputs) {
  show_start_slide(engine(), title_slide("Welcome to Grace"));
  const LiveState s = snap();
  for (const auto& out : s.outputs) {
    ASSERT_TRUE(out.slide);
    EXPECT_EQ(out.slide->text, "Welcome to Grace");
    EXPECT_EQ(out.transition, Transition::Cut);
  }
}

TEST_F(OperationsTest, ClearSlide) {
  // Nothing up: only the counter moves.
  const LiveState before = snap();
  clear_slide(engine(), Transition::Fade, 0);
  EXPECT_EQ(snap().outputs, before.outputs);

  // Different pictures: only the indexed output.
  show_slide_on(engine(), 0, title_slide("x"), Transition::Cut);
  // With mirroring off, index 1 is output 1 alone, and Rise is stored there because a slide was
  // really taken off.
  clear_slide(engine(), Transition::Rise, 1);
  LiveState s = snap();
  EXPECT_TRUE(s.outputs[0].slide);
  EXPECT_FALSE(s.outputs[1].slide);
  EXPECT_EQ(s.outputs[1].transition, Transition::Rise);

  // Same picture: both, whatever the index.
  mirror_on(engine());
  show_slide_on(engine(), 0, title_slide("y"), Transition::Cut);
  clear_slide(engine(), Transition::Fade, 1);
  s = snap();
  EXPECT_FALSE(s.outputs[0].slide);
  EXPECT_FALSE(s.outputs[1].slide);
  // The slide taken off moves to prev_slide, so the outgoing text is still available for the
  // transition.
  EXPECT_EQ(s.outputs[0].prev_slide->text, "y");
}

TEST_F(OperationsTest, ResetAndGradientBackgrounds) {
  reset_background(engine(), Transition::Fade, 0);  // already the default: no fade
  LiveState s = snap();
  EXPECT_FALSE(s.outputs[0].prev_background);
  EXPECT_EQ(s.outputs[0].bg_t0, kLongAgo);

  // The last argument is an index, so 1 means output 1. Read as a place code it would have meant
  // output 0, whose background is checked below to be untouched.
  set_gradient_background(engine(), {10, 20, 30}, {40, 50, 60}, Transition::Wipe, 1);
  s = snap();
  EXPECT_EQ(s.outputs[1].background, Background::gradient({10, 20, 30}, {40, 50, 60}));
  EXPECT_EQ(s.outputs[1].prev_background, default_background());
  EXPECT_EQ(s.outputs[1].bg_t0, 50.0);
  EXPECT_EQ(s.outputs[0].background, default_background());

  clock_->advance_seconds(1.0);
  reset_background(engine(), Transition::Cut, 1);
  s = snap();
  EXPECT_EQ(s.outputs[1].background, default_background());
  // Going back to the default is a change like any other here: it is stamped at 50 + 1 = 51 and
  // stores the transition it was given.
  EXPECT_EQ(s.outputs[1].bg_t0, 51.0);
  EXPECT_EQ(s.outputs[1].transition, Transition::Cut);

  mirror_on(engine());
  // Index 0 is given, but with mirroring on the new gradient has to reach both outputs.
  set_gradient_background(engine(), {1, 1, 1}, {2, 2, 2}, Transition::Fade, 0);
  s = snap();
  EXPECT_EQ(s.outputs[0].background, s.outputs[1].background);
}

TEST_F(OperationsTest, LookAndLayoutUnderSamePicture) {
  mirror_on(engine());
  Look look;
  look.font = Font::SansBold;
  look.size = 1.4f;
  const LiveState before = snap();
  // set_look follows its index even while mirroring is on, so the two outputs can show the same
  // slide in different fonts and sizes.
  set_look(engine(), 1, look);
  LiveState s = snap();
  EXPECT_EQ(s.outputs[1].look, look);
  EXPECT_EQ(s.outputs[0].look, before.outputs[0].look);

  // The layout lives inside the look but does follow mirroring: place 2 would be output 1 alone,
  // yet output 0 changes too.
  set_layout(engine(), SlideLayout::SideLeft, 2);
  s = snap();
  EXPECT_EQ(s.outputs[0].look.layout, SlideLayout::SideLeft);
  EXPECT_EQ(s.outputs[1].look.layout, SlideLayout::SideLeft);

  mirror_off(engine());
  // With mirroring off, place 1 is output 0 alone, so output 1 keeps the SideLeft set a moment
  // ago.
  set_layout(engine(), SlideLayout::Cover, 1);
  set_pip_size_corner(engine(), 2, kPipSizeSmall, 3);
  s = snap();
  EXPECT_EQ(s.outputs[0].look.layout, SlideLayout::Cover);
  EXPECT_EQ(s.outputs[1].look.layout, SlideLayout::SideLeft);
  EXPECT_EQ(s.outputs[1].pip_size, kPipSizeSmall);
  EXPECT_EQ(s.outputs[1].pip_corner, 3);
  EXPECT_EQ(s.outputs[0].pip_corner, 1);
  // Resizing or moving the second source does not stamp pip_t0, so no fade starts for it.
  EXPECT_EQ(s.outputs[1].pip_t0, kLongAgo);
}

TEST_F(OperationsTest, ToggleBlackAndCleanTargets) {
  // One call to each toggle. flips0 and flips1 say which outputs should change when the call is
  // given this mirror flag, optional index and place.
  struct Case {
    bool mirror;
    std::optional<int> index;
    int place;
    bool flips0;
    bool flips1;
  };
  // Mirroring wins over everything and flips both outputs. Without it, a given index wins over the
  // place: index 1 with place 1 flips output 1, although place 1 alone would be output 0. The
  // place counts only when there is no index, with 0 for both.
  const Case cases[] = {
      {true, 1, 0, true, true},           {false, std::nullopt, 1, true, false},
      {false, std::nullopt, 2, false, true}, {false, std::nullopt, 0, true, true},
      {false, 1, 1, false, true},         {false, 0, 0, true, false},
      {true, std::nullopt, 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mirror " << c.mirror << " index " << c.index.value_or(-9) << " place "
                                      << c.place);
    // Puts flags and stamps back to a known start, so the result of one row does not leak into the
    // next.
    engine_update(engine(), [&](LiveState& live) {
      live.mirror = c.mirror;
      live.outputs[0].black = true;  // unequal flags: each output flips its own
      live.outputs[1].black = false;
      for (auto& o : live.outputs) o.black_t0 = o.clean_t0 = kLongAgo, o.clean = false;
    });
    clock_->advance_seconds(1.0);
    toggle_black(engine(), c.index, c.place);
    toggle_clean(engine(), c.index, c.place);
    const LiveState s = snap();
    // Output 0 starts black, so a flip turns it off, while output 1 starts clear, so a flip turns
    // it on. Copying one output's flag to the other instead of flipping each would fail here.
    EXPECT_EQ(s.outputs[0].black, !c.flips0);
    EXPECT_EQ(s.outputs[1].black, c.flips1);
    // Only an output that flipped gets the current time; the other keeps kLongAgo.
    EXPECT_EQ(s.outputs[0].black_t0, c.flips0 ? clock_seconds() : kLongAgo);
    EXPECT_EQ(s.outputs[1].black_t0, c.flips1 ? clock_seconds() : kLongAgo);
    EXPECT_EQ(s.outputs[0].clean, c.flips0);
    EXPECT_EQ(s.outputs[1].clean, c.flips1);
  }
}

TEST_F(OperationsTest, SecondSource) {
  const Background cam = Background::camera("cam0|Front");
  show_pip(engine(), 0, cam, PipLayout::Corner);
  // With false, only the indexed output loses its source. Place 0 had put the camera on both, so
  // output 1 still shows it.
  clear_pip(engine(), false, 0);
  LiveState s = snap();
  EXPECT_FALSE(s.outputs[0].pip);
  EXPECT_EQ(s.outputs[0].pip_layout, PipLayout::Off);
  EXPECT_TRUE(s.outputs[1].pip);

  // Standing only on the stream output, place 1 without "Same picture" leaves it there.
  clear_pip_if_source(engine(), 1, cam);
  EXPECT_TRUE(snap().outputs[1].pip);
  // Place 0 looks at both outputs, but the camera key differs from the one standing there, so
  // nothing is removed.
  clear_pip_if_source(engine(), 0, Background::camera("cam1|Other"));
  EXPECT_TRUE(snap().outputs[1].pip);
  clear_pip_if_source(engine(), 0, cam);
  EXPECT_FALSE(snap().outputs[1].pip);

  show_pip(engine(), 0, cam, PipLayout::Side);
  // With true, the source leaves both outputs even though the index names only output 1.
  clear_pip(engine(), true, 1);
  s = snap();
  EXPECT_FALSE(s.outputs[0].pip);
  EXPECT_FALSE(s.outputs[1].pip);
}

// Builds a change that restates the live settings and asks for no flips, so a test alters only the
// fields it edits afterwards. An empty GraphicsChange would instead carry default settings for the
// rest.
GraphicsChange tab_from(const LiveState& s) {
  GraphicsChange g;
  g.lower_third = s.lower_third;
  g.title = s.title;
  g.caption = s.caption;
  g.ticker = s.ticker;
  g.logo = s.logo;
  return g;
}

TEST_F(OperationsTest, ApplyGraphicsTakesSettingsButKeepsWhatIsOnAir) {
  GraphicsChange g = tab_from(snap());
  // A flip on a hidden item shows it, stamped at 50. The rest of the test checks that this stamp
  // survives.
  g.flip.lower_third = true;
  apply_graphics(engine(), g);
  ASSERT_TRUE(snap().lower_third.show.visible);

  // Moves the clock to 53, so an unwanted new stamp could be told apart from the original 50.
  clock_->advance_seconds(3.0);
  g = tab_from(snap());
  g.lower_third.name = "Deacon Ruth Abara";
  g.lower_third.show = Showable{false, 0.0};  // the tab's idea of visibility never wins
  // The lines and last_t belong to what is on air, so the values sent here must be ignored.
  // auto_clear is a setting and is taken over, including the value 0.
  g.caption.lines = {"stale"};
  g.caption.last_t = 999.0;
  g.caption.auto_clear = 0.0f;
  g.logo.live_badge = false;
  apply_graphics(engine(), g);
  const LiveState s = snap();
  EXPECT_EQ(s.lower_third.name, "Deacon Ruth Abara");
  EXPECT_TRUE(s.lower_third.show.visible);
  // Neither the 0.0 sent with the change nor the current 53 replaces the moment it was shown.
  EXPECT_EQ(s.lower_third.show.t0, 50.0);
  EXPECT_TRUE(s.caption.lines.empty());
  EXPECT_EQ(s.caption.last_t, 0.0);
  EXPECT_EQ(s.caption.auto_clear, 0.0f);
  EXPECT_FALSE(s.logo.live_badge);
}

TEST_F(OperationsTest, ApplyGraphicsFlipsInOrderAndStampsAlways) {
  GraphicsChange g = tab_from(snap());
  g.flip = {true, true, true, true, true};
  apply_graphics(engine(), g);
  LiveState s = snap();
  for (const Showable* sh : {&s.lower_third.show, &s.title.show, &s.caption.show, &s.ticker.show, &s.logo.show}) {
    EXPECT_TRUE(sh->visible);
    EXPECT_EQ(sh->t0, 50.0);
  }
  clock_->advance_seconds(1.0);
  // The same change is sent again although its show fields still describe the hidden state from
  // before the first call. Flips work from what is live, so the second call hides the items.
  apply_graphics(engine(), g);
  s = snap();
  EXPECT_FALSE(s.ticker.show.visible);
  // Hiding is stamped as well as showing: 50 + 1 = 51.
  EXPECT_EQ(s.ticker.show.t0, 51.0);
}

TEST_F(OperationsTest, CaptionLines) {
  // 21 lines keep 20, the oldest dropped.
  for (int i = 1; i <= 21; ++i) {
    GraphicsChange g = tab_from(snap());
    g.caption_line = "line " + std::to_string(i);
    apply_graphics(engine(), g);
  }
  LiveState s = snap();
  ASSERT_EQ(s.caption.lines.size(), 20u);
  EXPECT_EQ(s.caption.lines.front(), "line 2");
  EXPECT_EQ(s.caption.lines.back(), "line 21");
  EXPECT_TRUE(s.caption.show.visible);
  EXPECT_EQ(s.caption.show.t0, 50.0);  // a visible caption keeps its stamp

  // A flip and a line in one call: hidden by the flip, shown again by the line.
  clock_->advance_seconds(4.0);
  GraphicsChange g = tab_from(snap());
  // The flip has to run before the line is added. In the other order the caption would end up
  // hidden with the new line in it.
  g.flip.caption = true;
  g.caption_line = "new";
  apply_graphics(engine(), g);
  s = snap();
  EXPECT_TRUE(s.caption.show.visible);
  EXPECT_EQ(s.caption.show.t0, 54.0);
  // last_t is the time of the newest line, 50 + 4 = 54, and is kept apart from the show stamp even
  // though both agree here.
  EXPECT_EQ(s.caption.last_t, 54.0);

  // A line and the clear request: no lines, still visible.
  g = tab_from(snap());
  g.caption_line = "gone";
  // Clearing runs after the line is added; the other way round, "gone" would remain.
  g.clear_captions = true;
  apply_graphics(engine(), g);
  s = snap();
  EXPECT_TRUE(s.caption.lines.empty());
  EXPECT_TRUE(s.caption.show.visible);
}

TEST_F(OperationsTest, LowerThirdAndLogoForScreenshots) {
  GraphicsChange g = tab_from(snap());
  g.flip.logo = true;
  apply_graphics(engine(), g);  // logo visible with t0 = 50
  // Both items end up visible with the stamp kLongAgo, so that their fade-in counts as long
  // finished. The logo was already visible with 50, and that stamp has to be replaced too.
  show_lower_third_and_logo(engine());
  const LiveState s = snap();
  EXPECT_TRUE(s.lower_third.show.visible);
  EXPECT_TRUE(s.logo.show.visible);
  EXPECT_EQ(s.lower_third.show.t0, kLongAgo);
  EXPECT_EQ(s.logo.show.t0, kLongAgo);
}

TEST_F(OperationsTest, BreakScreen) {
  GraphicsChange g = tab_from(snap());
  // Adding a line makes the caption visible, which gives the break screen something to hide.
  g.caption_line = "hello";
  apply_graphics(engine(), g);

  show_break_screen(engine(), 5.0f);
  LiveState s = snap();
  EXPECT_TRUE(s.brk.show.visible);
  EXPECT_EQ(s.brk.show.t0, 50.0);
  ASSERT_TRUE(s.brk.ends_at);
  // Minutes become seconds on the engine clock: 50 + 5 * 60 = 350.
  EXPECT_DOUBLE_EQ(*s.brk.ends_at, 350.0);
  EXPECT_FALSE(s.caption.show.visible);
  EXPECT_EQ(s.caption.show.t0, 50.0);

  // Again while shown: keeps the fade, new countdown.
  clock_->advance_seconds(10.0);
  show_break_screen(engine(), 1.5f);
  s = snap();
  EXPECT_EQ(s.brk.show.t0, 50.0);
  // The countdown restarts from the present, 60 + 1.5 * 60 = 150, while the fade stamp stays at 50
  // because the screen was already up.
  EXPECT_DOUBLE_EQ(*s.brk.ends_at, 150.0);

  // Editing the prepared break keeps visibility, fade and countdown.
  BreakScene prepared;
  prepared.message = "Back soon";
  prepared.ads.clear();
  // The prepared scene says hidden and has no end time. Both must be ignored, or editing the
  // message during a break would take the screen off air.
  prepared.show = Showable{false, 1.0};
  prepared.ends_at.reset();
  set_break_scene(engine(), prepared);
  s = snap();
  EXPECT_EQ(s.brk.message, "Back soon");
  EXPECT_TRUE(s.brk.ads.empty());
  EXPECT_TRUE(s.brk.show.visible);
  EXPECT_EQ(s.brk.show.t0, 50.0);
  EXPECT_DOUBLE_EQ(*s.brk.ends_at, 150.0);

  // Zero, negative and NaN minutes mean a break without a countdown, and the 150 left from before
  // must be removed. NaN needs care because it compares false with everything, so a plain test for
  // minutes <= 0 would let it through.
  for (float minutes : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    show_break_screen(engine(), minutes);
    EXPECT_FALSE(snap().brk.ends_at) << minutes;
  }

  clock_->advance_seconds(1.0);
  hide_break_screen(engine());
  s = snap();
  EXPECT_FALSE(s.brk.show.visible);
  // The clock has moved 10 s and then 1 s since the start, hence 61.
  EXPECT_EQ(s.brk.show.t0, 61.0);
  const LiveState hidden = snap();
  // Hiding a hidden break must not stamp it again. The version still rises, so it is set equal
  // before the two states are compared as a whole.
  hide_break_screen(engine());
  LiveState again = snap();
  again.version = hidden.version;
  EXPECT_EQ(again, hidden);
}

TEST_F(OperationsTest, AdsLogoLiveCanvasAndCameraFraming) {
  // Counts the ads already in the scene, so the checks hold whatever a new state starts with. New
  // ads go to the end, in call order.
  const std::size_t ads = snap().brk.ads.size();
  add_image_ad(engine(), "/p/a.png");
  add_video_ad(engine(), "/v/b.mp4");
  set_logo_text(engine(), "St Anne's");
  set_logo_image(engine(), "/p/logo.png");
  set_live_flag(engine());
  set_canvas_size(engine(), 1920, 1080);
  set_cam_adjust(engine(), "cam0|Front", CamAdjust{2.0f, 0.1f, 0.2f});
  // Same camera key as the line above: the second framing replaces the first as a whole, so one
  // entry remains.
  set_cam_adjust(engine(), "cam0|Front", CamAdjust{3.0f, -0.1f, 0.0f});
  LiveState s = snap();
  ASSERT_EQ(s.brk.ads.size(), ads + 2);
  EXPECT_EQ(s.brk.ads[ads], AdItem::image("/p/a.png"));
  EXPECT_EQ(s.brk.ads[ads + 1], AdItem::video("/v/b.mp4"));
  EXPECT_EQ(s.logo.text, "St Anne's");
  EXPECT_EQ(s.logo.image, std::optional<std::string>("/p/logo.png"));
  EXPECT_TRUE(s.is_live);
  EXPECT_EQ(s.canvas, (CanvasSize{1920, 1080}));
  ASSERT_EQ(s.cam_adjust.size(), 1u);
  EXPECT_EQ(s.cam_adjust.at("cam0|Front"), (CamAdjust{3.0f, -0.1f, 0.0f}));
  clear_live_flag(engine());
  EXPECT_FALSE(snap().is_live);
}

}  // namespace
}  // namespace vesperine
