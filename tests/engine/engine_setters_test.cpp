// The per-output setters skip values already on air and otherwise keep the old
// value, stamp the fade and store the transition; the place setters and the
// "Same picture" switch pick the outputs.
#include <gtest/gtest.h>

#include "engine/setters.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// Calls the setters directly on plain output and live-state values, with no engine in between. The
// clock is fixed at 100 s while untouched stamps stay at kLongAgo, so a stamp shows whether a
// setter took the call as a change. The per-output setters are tested first, since the place
// setters apply the same changes to the outputs they pick and then raise the version. The mirror
// switch comes last: it brings output 1 to what output 0 shows, starting fades only where the two
// differ.
Slide text_slide(std::string text) {
  Slide s;
  s.kind = SlideKind::Lyrics;
  s.text = std::move(text);
  s.caption = "Amazing Grace";
  s.label = "Verse 1";
  return s;
}

class SettersTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_->set_seconds(100.0); }
  test::ScopedManualClock clock_;
};

TEST_F(SettersTest, SlideEqualInEveryFieldChangesNothingWhateverTheTransition) {
  OutputLive out;
  set_slide(out, text_slide("Amazing grace"), Transition::Fade);
  const OutputLive before = out;
  clock_->advance_seconds(5.0);
  // The clock reads 105 here, so a new stamp or a stored Push would make the output differ from
  // the copy taken before.
  set_slide(out, text_slide("Amazing grace"), Transition::Push);
  EXPECT_EQ(out, before);
}

TEST_F(SettersTest, SlideDifferingInAnyFieldIsAChange) {
  Slide base = text_slide("How sweet the sound");
  // Carries a video with sound on and looping off, so that each media edit below really alters a
  // field.
  base.media = MediaRef::video("/m/clip.mp4", true, false);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(Slide&);
  };
  // Each row changes one thing. The media kind row keeps the path, so comparing paths alone would
  // miss it, and the text row adds only a line break, so trimming before comparing would too.
  const Case cases[] = {
      {"label", [](Slide& s) { s.label = "Verse 2"; }},
      {"looping flag", [](Slide& s) { s.media->looping = true; }},
      {"sound flag", [](Slide& s) { s.media->sound = false; }},
      {"media kind", [](Slide& s) { s.media = MediaRef::image("/m/clip.mp4"); }},
      {"media gone", [](Slide& s) { s.media.reset(); }},
      {"kind", [](Slide& s) { s.kind = SlideKind::Announcement; }},
      {"caption", [](Slide& s) { s.caption = "Other"; }},
      {"text", [](Slide& s) { s.text += "\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new output for each row, so prev_slide can only have come from this row's base slide.
    OutputLive out;
    set_slide(out, base, Transition::Cut);
    clock_->advance_seconds(1.0);
    Slide next = base;
    c.edit(next);
    set_slide(out, next, Transition::Wipe);
    ASSERT_TRUE(out.slide.has_value());
    EXPECT_EQ(*out.slide, next);
    ASSERT_TRUE(out.prev_slide.has_value());
    EXPECT_EQ(*out.prev_slide, base);
    EXPECT_EQ(out.slide_t0, clock_seconds());
    EXPECT_EQ(out.transition, Transition::Wipe);
  }
}

TEST_F(SettersTest, TakingASlideOffAndAbsentOnAbsent) {
  OutputLive out;
  set_slide(out, std::nullopt, Transition::Push);  // nothing on air: no change
  EXPECT_FALSE(out.slide);
  EXPECT_EQ(out.slide_t0, kLongAgo);
  // A skipped call does not store its transition either: the initial Fade stays and Push is
  // dropped.
  EXPECT_EQ(out.transition, Transition::Fade);

  set_slide(out, text_slide("a"), Transition::Cut);
  clock_->advance_seconds(2.0);
  // Taking a slide off is a change like putting one on: the old slide is kept in prev_slide, the
  // time is 100 + 2 = 102, and Rise is stored.
  set_slide(out, std::nullopt, Transition::Rise);
  EXPECT_FALSE(out.slide);
  ASSERT_TRUE(out.prev_slide);
  EXPECT_EQ(out.prev_slide->text, "a");
  EXPECT_EQ(out.slide_t0, 102.0);
  EXPECT_EQ(out.transition, Transition::Rise);
}

TEST_F(SettersTest, BackgroundEqualityByKind) {
  struct Case {
    const char* what;
    Background on_air;
    Background given;
    bool changes;
  };
  Background color_with_spare = Background::color({1, 2, 3});
  color_with_spare.colors[1] = Color{9, 9, 9};  // not part of a Color background
  // Only the parts that belong to the kind are compared. Paths are case-sensitive, and the same
  // path as picture and as video counts as different. A gradient between two equal colours is
  // still a change from that flat colour, although both would look alike.
  const Case cases[] = {
      {"same colour", Background::color({1, 2, 3}), Background::color({1, 2, 3}), false},
      {"colour ignores the unused second colour", Background::color({1, 2, 3}), color_with_spare, false},
      {"other colour", Background::color({1, 2, 3}), Background::color({1, 2, 4}), true},
      {"same gradient", default_background(), default_background(), false},
      {"gradient second colour", default_background(), Background::gradient({28, 32, 58}, {92, 52, 75}), true},
      {"same picture", Background::image("/p/a.jpg"), Background::image("/p/a.jpg"), false},
      {"other picture", Background::image("/p/a.jpg"), Background::image("/p/A.jpg"), true},
      {"picture vs video, same path", Background::image("/p/a"), Background::video("/p/a"), true},
      {"same camera", Background::camera("cam0|Front"), Background::camera("cam0|Front"), false},
      {"colour to gradient", Background::color({28, 32, 58}), Background::gradient({28, 32, 58}, {28, 32, 58}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutputLive out;
    out.background = c.on_air;
    // Starts from Cut so that a skipped call, which leaves Cut, can be told from a real change,
    // which stores Wipe.
    out.transition = Transition::Cut;
    set_background(out, c.given, Transition::Wipe);
    if (c.changes) {
      EXPECT_TRUE(background_eq(out.background, c.given));
      ASSERT_TRUE(out.prev_background);
      EXPECT_TRUE(background_eq(*out.prev_background, c.on_air));
      EXPECT_EQ(out.bg_t0, 100.0);
      EXPECT_EQ(out.transition, Transition::Wipe);
    } else {
      EXPECT_FALSE(out.prev_background);
      EXPECT_EQ(out.bg_t0, kLongAgo);
      EXPECT_EQ(out.transition, Transition::Cut);
    }
  }
}

TEST_F(SettersTest, SecondSourceAndItsLayout) {
  const Background cam = Background::camera("cam0|Front");
  // pip and layout are what stands on the output, given and given_layout what set_pip receives,
  // and expect_layout what must stand afterwards.
  struct Case {
    const char* what;
    std::optional<Background> pip;
    PipLayout layout;
    std::optional<Background> given;
    PipLayout given_layout;
    bool changes;
    PipLayout expect_layout;
  };
  // Without a source the layout is forced to Off, whatever was passed. In the absent on absent
  // rows, Corner is therefore read as Off: an output already at Off is left alone, while one still
  // at Corner is corrected and stamped.
  const Case cases[] = {
      {"same camera, same layout", cam, PipLayout::Corner, cam, PipLayout::Corner, false, PipLayout::Corner},
      {"same camera, other layout", cam, PipLayout::Corner, cam, PipLayout::Side, true, PipLayout::Side},
      {"other camera", cam, PipLayout::Corner, Background::camera("cam1|Side"), PipLayout::Corner, true,
       PipLayout::Corner},
      {"remove", cam, PipLayout::Side, std::nullopt, PipLayout::Side, true, PipLayout::Off},
      {"absent on absent, Off", std::nullopt, PipLayout::Off, std::nullopt, PipLayout::Corner, false, PipLayout::Off},
      {"absent on absent, stale layout", std::nullopt, PipLayout::Corner, std::nullopt, PipLayout::Corner, true,
       PipLayout::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutputLive out;
    // The fields are written directly, since the stale layout row needs a layout without a source,
    // which set_pip does not leave behind.
    out.pip = c.pip;
    out.pip_layout = c.layout;
    out.transition = Transition::Cut;
    set_pip(out, c.given, c.given_layout);
    EXPECT_EQ(out.pip_layout, c.expect_layout);
    EXPECT_EQ(out.pip_t0, c.changes ? 100.0 : kLongAgo);
    // After a change the output has a source exactly when one was given; otherwise it keeps what
    // it had.
    EXPECT_EQ(out.pip.has_value(), c.changes ? c.given.has_value() : c.pip.has_value());
    EXPECT_EQ(out.transition, Transition::Cut);  // a second source never touches the transition
  }
}

TEST_F(SettersTest, PlaceCodesPickOutputs) {
  struct Case {
    bool mirror;
    int place;
    bool out0;
    bool out1;
  };
  // Unknown places such as 3 and -1 mean both outputs, just like 0, unlike an output index, where
  // a value out of range changes nothing. With mirroring on, 1 and 2 reach both outputs as well.
  const Case cases[] = {
      {false, 0, true, true},  {false, 1, true, false}, {false, 2, false, true}, {false, 3, true, true},
      {false, -1, true, true}, {true, 1, true, true},   {true, 2, true, true},   {true, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mirror " << c.mirror << " place " << c.place);
    LiveState live;
    live.mirror = c.mirror;
    const std::uint64_t v = live.version;
    set_slide_on(live, c.place, text_slide("x"), Transition::Push);
    EXPECT_EQ(live.outputs[0].slide.has_value(), c.out0);
    EXPECT_EQ(live.outputs[1].slide.has_value(), c.out1);
    // One call raises the version by one, even when it writes two outputs.
    EXPECT_EQ(live.version, v + 1);

    LiveState bg;
    bg.mirror = c.mirror;
    set_background_on(bg, c.place, Background::color({5, 5, 5}), Transition::Cut);
    // An output has a background from the start, so has_value on the background itself would prove
    // nothing. A filled prev_background shows that this output was changed.
    EXPECT_EQ(bg.outputs[0].prev_background.has_value(), c.out0);
    EXPECT_EQ(bg.outputs[1].prev_background.has_value(), c.out1);

    LiveState pip;
    pip.mirror = c.mirror;
    set_pip_on(pip, c.place, Background::camera("c|C"), PipLayout::Corner);
    EXPECT_EQ(pip.outputs[0].pip.has_value(), c.out0);
    EXPECT_EQ(pip.outputs[1].pip.has_value(), c.out1);
  }
}

TEST_F(SettersTest, SamePictureOnBringsStreamToScreenButKeepsItsLook) {
  LiveState live;
  live.mirror = false;
  // References into live, so the checks below see what set_mirror writes without fetching the
  // outputs again.
  OutputLive& screen = live.outputs[0];
  OutputLive& stream = live.outputs[1];
  screen.background = Background::image("/p/cross.jpg");
  screen.slide = text_slide("Screen words");
  screen.black = true;
  screen.clean = true;
  screen.pip = Background::camera("cam0|Front");
  screen.pip_layout = PipLayout::Side;
  // The look, size and corner set here are the stream's own and must survive the switch. The Cut
  // set with them must not: the fades started by the switch use Fade.
  stream.look.font = Font::Sans;
  stream.look.layout = SlideLayout::LowerThird;
  stream.pip_size = 0.48f;
  stream.pip_corner = 3;
  stream.transition = Transition::Cut;
  const Look stream_look = stream.look;
  const std::uint64_t v = live.version;

  set_mirror(live, true);
  EXPECT_TRUE(live.mirror);
  EXPECT_EQ(live.version, v + 1);
  EXPECT_EQ(stream.background, screen.background);
  ASSERT_TRUE(stream.prev_background);
  // The replaced background is kept as the previous one, as with an ordinary background change.
  EXPECT_EQ(*stream.prev_background, default_background());
  EXPECT_EQ(stream.slide, screen.slide);
  EXPECT_FALSE(stream.prev_slide);  // nothing was up before
  EXPECT_EQ(stream.transition, Transition::Fade);
  EXPECT_EQ(stream.bg_t0, 100.0);
  EXPECT_EQ(stream.slide_t0, 100.0);
  EXPECT_TRUE(stream.black);
  // Black, clean and the second source differed between the outputs, so each gets its own stamp at
  // 100.
  EXPECT_EQ(stream.black_t0, 100.0);
  EXPECT_TRUE(stream.clean);
  EXPECT_EQ(stream.clean_t0, 100.0);
  EXPECT_EQ(stream.pip, screen.pip);
  EXPECT_EQ(stream.pip_layout, PipLayout::Side);
  EXPECT_EQ(stream.pip_t0, 100.0);
  EXPECT_EQ(stream.look, stream_look);
  EXPECT_EQ(stream.pip_size, 0.48f);
  EXPECT_EQ(stream.pip_corner, 3);

  // Off changes nothing but the flag and the counter.
  clock_->advance_seconds(3.0);
  const LiveState before = live;
  set_mirror(live, false);
  // The expected state is the old one with two fields edited, so a change to any other compared
  // field fails the test.
  LiveState expected = before;
  expected.mirror = false;
  expected.version = before.version + 1;
  EXPECT_EQ(live, expected);

  // On again while both already match: no fade starts anywhere.
  const LiveState matching = live;
  set_mirror(live, true);
  // Only the outputs are compared, because the flag does change. The clock is now at 103, so a
  // fade started by mistake would show as a new stamp.
  EXPECT_EQ(live.outputs, matching.outputs);
}

}  // namespace
}  // namespace vesperine
