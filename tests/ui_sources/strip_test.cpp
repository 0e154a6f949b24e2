// The centre strip on the headless App: tiles put their slide on air, the keys
// step, the tab row and the "Slides show as" chips, the empty hint, and the
// monitors' buttons and menus acting on the right output.
#include <gtest/gtest.h>

#include "app/app_support.h"
#include "engine/operations.h"
#include "ui_sources/sources_strip.h"

namespace vesperine {
namespace {

std::string on_air_text(const App& app, int output) {
  const LiveState live = engine_snapshot(*app.engine);
  return live.outputs[output].slide ? live.outputs[output].slide->text : "<none>";
}

class StripTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> make() {
    auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    gui.frame(*app);
    return app;
  }
  test::TempDir dir;
  test::FakeGui gui;
};

TEST_F(StripTest, ATileClickPutsItsVerseOnAirAndTheKeysStep) {
  auto app = make();
  ASSERT_EQ(app->slides.size(), 36u);
  ASSERT_TRUE(gui.click(*app, "Verse 17")) << testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(app->shown_slide, 16u);
  EXPECT_EQ(app->selected_slide, 16u);
  EXPECT_EQ(on_air_text(*app, 0), app->slides[16].text);
  EXPECT_EQ(on_air_text(*app, 1), app->slides[16].text);  // "Same picture"
  gui.keys.next = true;
  gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 17u);
  gui.keys.previous = true;
  gui.frame(*app);
  gui.keys.previous = true;
  gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 15u);
  // Typing in a text field never steps.
  gui.keys.text_focus = true;
  gui.keys.next = true;
  gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 15u);
  EXPECT_EQ(on_air_text(*app, 0), app->slides[15].text);
}

TEST_F(StripTest, TheLastVerseScrollsIntoViewAndItsTileCanBeClicked) {
  auto app = make();
  app->selected_slide = 35;
  app->scroll_to_selected = true;
  gui.frame(*app);
  gui.frame(*app);
  EXPECT_FALSE(app->scroll_to_selected);  // lowered once scrolled
  ASSERT_TRUE(gui.click(*app, "Verse 36")) << testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(app->shown_slide, 35u);
}

TEST_F(StripTest, EmptyListShowsTheHintAndNoGrid) {
  auto app = make();
  set_slides(*app, "", {}, std::nullopt);
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("empty slides hint"), nullptr);
  EXPECT_EQ(gui.probe.find("Verse 1"), nullptr);
  EXPECT_NE(gui.probe.find("Slides"), nullptr);  // the tab without a title
}

TEST_F(StripTest, ClicksGoToAndSlidesShowAsFollowThePictureMode) {
  auto app = make();
  EXPECT_EQ(gui.probe.find("Clicks go to"), nullptr);  // "Same picture": the hint instead
  mirror_off(*app->engine);
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "Stream only"));
  EXPECT_EQ(app->place, 2);
  ASSERT_TRUE(gui.click(*app, "Lower third"));
  LiveState live = engine_snapshot(*app->engine);
  EXPECT_EQ(live.outputs[1].look.layout, SlideLayout::LowerThird);
  EXPECT_NE(live.outputs[0].look.layout, SlideLayout::LowerThird);
  EXPECT_EQ(current_slide_layout(live, 2), SlideLayout::LowerThird);
  EXPECT_EQ(current_slide_layout(live, 0), live.outputs[0].look.layout);
  ASSERT_TRUE(gui.click(*app, "Verse 18"));
  EXPECT_EQ(on_air_text(*app, 1), app->slides[17].text);
  EXPECT_NE(on_air_text(*app, 0), app->slides[17].text);
  ASSERT_TRUE(gui.click(*app, "\U0001F3A5 Cameras & screens"));
  EXPECT_TRUE(app->sources_view_open);
  ASSERT_TRUE(gui.click(*app, "Slides \u00b7 John 3 \u00b7 WEB")) << testing::PrintToString(gui.probe.labels());
  EXPECT_FALSE(app->sources_view_open);
}

TEST_F(StripTest, MonitorButtonsActOnTheirOwnOutput) {
  auto app = make();
  // "Same picture": the stream monitor's Black blacks the screen, and both monitors say so.
  ASSERT_TRUE(gui.click(*app, "Black", 1));
  EXPECT_TRUE(engine_snapshot(*app->engine).outputs[0].black);
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Unblack", 1), nullptr);
  EXPECT_NE(gui.probe.find("BLACK", 1), nullptr);
  ASSERT_TRUE(gui.click(*app, "Unblack", 0));
  EXPECT_FALSE(engine_snapshot(*app->engine).outputs[0].black);
  // Different pictures: the stream monitor's Clear view hides the stream's text only.
  mirror_off(*app->engine);
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "Clear view", 1));
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_TRUE(live.outputs[1].clean);
  EXPECT_FALSE(live.outputs[0].clean);
}

TEST_F(StripTest, TheMonitorMenuOpensWindowsAndAsksBeforeEndingLive) {
  auto app = make();
  ASSERT_TRUE(gui.right_click(*app, "stream monitor"));
  ASSERT_TRUE(gui.click(*app, "\U0001F5D4  Open in a window"));
  EXPECT_EQ(app->output_windows[1], (OutputWindowMode{OutputWindowMode::Kind::Window, 0}));
  EXPECT_TRUE(gui.outputs[1].open);
  app->live_session = test::standing_session(StreamPhase::Live);
  ASSERT_TRUE(gui.right_click(*app, "stream monitor"));
  ASSERT_TRUE(gui.click(*app, "End live stream\u2026"));
  EXPECT_TRUE(app->confirm_end_open);
  // Escape leaves the confirmation open and the slides alone.
  const std::string before = on_air_text(*app, 0);
  gui.keys.escape = true;
  gui.frame(*app);
  EXPECT_TRUE(app->confirm_end_open);
  EXPECT_EQ(on_air_text(*app, 0), before);
  // A click beside the dialog keeps the stream.
  gui.queue_test_input(click_frames(ImVec2(40, 900)));
  gui.run_input(*app);
  EXPECT_FALSE(app->confirm_end_open);
  EXPECT_TRUE(app->live_session);
}

}  // namespace
}  // namespace vesperine
