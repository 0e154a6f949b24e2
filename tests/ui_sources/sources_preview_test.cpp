/*
 * Checks the source preview: first its free helper functions, then the view itself, by clicking
 * its labelled controls on a fake GUI and reading back what the engine holds. The fixture starts
 * an App with one camera and waits for that search to end, so each test begins with the camera
 * listed. Tests that set app().place turn mirroring off first, so that the two outputs can be
 * changed apart: place 1 reaches output 0 and place 2 output 1.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "engine/operations.h"
#include "ui_sources/picture_help.h"
#include "ui_sources/source_preview.h"
#include "ui_sources/sources_support.h"

namespace vesperine {
namespace {

TEST(SourcesPreviewParts, SizeChipsAndCornerOutput) {
  // A chip is selected within a small distance of its size: 0.355 still counts as medium, while
  // 0.30 is neither small nor medium.
  EXPECT_TRUE(size_chip_selected(0.355f, kPipSizeMedium));
  EXPECT_FALSE(size_chip_selected(0.30f, kPipSizeSmall));
  EXPECT_FALSE(size_chip_selected(0.30f, kPipSizeMedium));
  LiveState live;
  EXPECT_EQ(corner_output(live, 2), 0);  // "Same picture"
  live.mirror = false;
  // Place 2 reads output 1 only once mirroring is off; while both show the same picture, output 0
  // answers for both.
  EXPECT_EQ(corner_output(live, 2), 1);
  EXPECT_EQ(corner_output(live, 1), 0);
  // NaN makes every ordered comparison false, so a check of the form difference > limit would miss
  // this change.
  EXPECT_TRUE(framing_changed({1, 0, 0}, {1, 0, std::nanf("")}));
  EXPECT_FALSE(framing_changed({2, 0, -0.2f}, {2, 0, -0.2f}));
  EXPECT_TRUE(is_screen_choice("window:Notes|Notes"));
  // Only the start of the id decides: "screen:" after the bar is part of a camera's name.
  EXPECT_FALSE(is_screen_choice("/dev/video0|screen:cam"));
}

TEST(SourcesPictureHelp, DetailsAreCutAtWholeCharacters) {
  EXPECT_EQ(picture_help_details(std::string(200, 'x')), "Details: " + std::string(140, 'x'));
  EXPECT_EQ(picture_help_details("short"), "Details: short");
  std::string accents;
  // Each é takes two bytes in UTF-8, so the 150 make 300 bytes and the 140 kept make 280; a cut at
  // 140 bytes would leave only 70 characters.
  for (int i = 0; i < 150; ++i) accents += "é";
  std::string want;
  for (int i = 0; i < 140; ++i) want += "é";
  EXPECT_EQ(picture_help_details(accents), "Details: " + want);
  EXPECT_EQ(picture_help_title(true), "The screen picture isn't coming through");
}

class SourcesPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    stand_in->cameras = {{"a|Cam A", "Cam A", 0}};
    view = std::make_unique<test::SourcesViewApp>(
        std::make_unique<App>(gui, args, test::sources_env(dir.path(), stand_in)));
    ASSERT_TRUE(test::eventually([&] {
      gui.frame(*view);
      return !app().camera_list_pending.pending() && app().cameras_listed;
    }));
  }
  void TearDown() override { view->on_exit(); }
  App& app() { return view->app(); }
  // Returns the state as it was at the call; a value kept from before a click does not show what
  // the click did.
  LiveState live() { return engine_snapshot(*app().engine); }

  test::TempDir dir;
  test::FakeGui gui;
  std::shared_ptr<test::CameraStandIn> stand_in = std::make_shared<test::CameraStandIn>();
  std::unique_ptr<test::SourcesViewApp> view;
  const Background cam = Background::camera("a|Cam A");
};

TEST_F(SourcesPreviewTest, NothingSelectedShowsOnlyTheHeaderAndTheBlackArea) {
  gui.frame(*view);
  EXPECT_TRUE(test::drawn(gui, "title:Pick a camera or screen on the right"));
  EXPECT_TRUE(test::drawn(gui, "No source selected"));
  EXPECT_FALSE(test::drawn(gui, "Show full picture"));
  EXPECT_FALSE(test::drawn(gui, "Large"));
  ASSERT_TRUE(gui.click(*view, "tile:Cam A"));
  EXPECT_TRUE(test::drawn(gui, "title:Cam A"));
  EXPECT_TRUE(test::drawn(gui, "Show full picture"));
  EXPECT_TRUE(test::drawn(gui, "Pulpit"));
}

TEST_F(SourcesPreviewTest, FullPictureOnTheScreenOnlyTakesItsCornerPictureAway) {
  mirror_off(*app().engine);
  show_pip(*app().engine, 0, cam, PipLayout::Corner);  // on both outputs
  app().place = 1;
  app().selected_source = cam;
  ASSERT_TRUE(gui.click(*view, "Show full picture"));
  const LiveState l = live();
  EXPECT_EQ(l.outputs[0].background, cam);
  // The same camera would otherwise be seen twice on this output, full and in its corner.
  EXPECT_FALSE(l.outputs[0].pip.has_value());
  EXPECT_EQ(l.outputs[1].background, default_background());
  EXPECT_EQ(l.outputs[1].pip, cam);  // the other output's corner picture stays
}

TEST_F(SourcesPreviewTest, CornerPictureTakesTheChosenSizeAndCorner) {
  app().selected_source = cam;
  ASSERT_TRUE(gui.click(*view, "Large"));
  ASSERT_TRUE(gui.click(*view, "↙"));
  ASSERT_TRUE(gui.click(*view, "Corner picture"));
  const LiveState l = live();
  for (const OutputLive& out : l.outputs) {
    EXPECT_EQ(out.pip, cam);
    EXPECT_EQ(out.pip_layout, PipLayout::Corner);
    EXPECT_FLOAT_EQ(out.pip_size, kPipSizeLarge);
    EXPECT_EQ(out.pip_corner, 2);
  }
  ASSERT_TRUE(gui.click(*view, "Next to slides"));
  EXPECT_EQ(live().outputs[1].look.layout, SlideLayout::SideLeft);
  EXPECT_EQ(live().outputs[0].background, cam);
  ASSERT_TRUE(gui.click(*view, "Two pictures side by side"));
  EXPECT_EQ(live().outputs[0].pip_layout, PipLayout::Side);
}

TEST_F(SourcesPreviewTest, StreamOnlyTogglesShowAndChangeTheStreamsCorner) {
  mirror_off(*app().engine);
  app().place = 2;
  app().selected_source = cam;
  // The size chip writes to the engine by itself, with no click on Corner picture.
  ASSERT_TRUE(gui.click(*view, "Small"));
  EXPECT_FLOAT_EQ(live().outputs[1].pip_size, kPipSizeSmall);
  EXPECT_FLOAT_EQ(live().outputs[0].pip_size, kPipSizeMedium);
  EXPECT_EQ(live().outputs[1].pip_corner, 1);  // both values sent, the corner unchanged
}

TEST_F(SourcesPreviewTest, PulpitStoresTheFramingAtOnceAndAStillFrameStoresNothing) {
  set_cam_adjust(*app().engine, cam.text, CamAdjust{1.0f, 0.5f, 0.5f});
  app().selected_source = cam;
  gui.frame(*view);
  // Read after a frame has drawn the stored framing, so the next frame's check catches a write
  // made by drawing alone.
  const std::uint64_t version = live().version;
  gui.frame(*view);
  EXPECT_EQ(live().version, version);
  ASSERT_TRUE(gui.click(*view, "Pulpit"));
  EXPECT_EQ(live().cam_adjust.at(cam.text), kFramingPulpit);
  ASSERT_TRUE(gui.click(*view, "Wide"));
  EXPECT_EQ(live().cam_adjust.at(cam.text), kFramingWide);
}

TEST_F(SourcesPreviewTest, HelpSpeaksOfTheScreenForAWindowThatCannotOpen) {
  // The stand-in FFmpeg does not exist and the window is not open: the player reports an error.
  const Background window = Background::camera("window:No such window here|No such window here");
  app().strip_sources.push_back({window.text, "No such window here", 1});
  app().selected_source = window;
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return test::drawn(gui, "The screen picture isn't coming through");
  }));
  bool details = false;
  // rfind from position 0 matches only at the start, so this looks for the prefix; the text after
  // it is left open.
  for (const ProbedItem& item : gui.probe.items) details |= item.label.rfind("Details: ", 0) == 0;
  EXPECT_TRUE(details);
  EXPECT_TRUE(test::drawn(gui, "Try again"));
  EXPECT_TRUE(test::drawn(gui, "Open privacy settings"));
  // Same missing FFmpeg, but an id without the window prefix, so the title must change to the
  // camera's.
  app().selected_source = cam;
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return test::drawn(gui, "The camera picture isn't coming through");
  }));
}

}  // namespace
}  // namespace vesperine
