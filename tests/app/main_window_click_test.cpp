// Clicks on the main window, headless: widgets are found by their label, and the
// mouse is moved and pressed through Dear ImGui's own input, so the real layout
// reacts as the operator would see it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/actions.h"
#include "app/app_support.h"
#include "app/widgets/sound_strip.h"
#include "shell/status_bar.h"

namespace vesperine {
namespace {

class MainWindowClick : public ::testing::Test {
 protected:
  std::unique_ptr<App> make() { return std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path())); }
  // Hover, press, release at a point beside every widget.
  void click_at(GuiApp& app, ImVec2 at) {
    gui.queue_test_input(click_frames(at));
    gui.run_input(app);
  }
  test::TempDir dir;
  test::FakeGui gui;
};

TEST_F(MainWindowClick, TheFfmpegWarningOpensStreamSetupOnItsFfmpegPage) {
  auto app = make();
  ASSERT_FALSE(app->ffmpeg);
  gui.frame(*app);
  EXPECT_EQ(ImGui::FindWindowByName("Stream setup"), nullptr);
  // The dot at the far left does not react; the text beside it does.
  const ProbedItem* warning = gui.probe.find(kFfmpegMissingText);
  ASSERT_NE(warning, nullptr);
  click_at(*app, ImVec2(warning->min.x - 8, warning->centre().y));
  EXPECT_FALSE(app->setup_open);
  ASSERT_TRUE(gui.click(*app, kFfmpegMissingText));
  EXPECT_TRUE(app->setup_open);
  EXPECT_EQ(app->setup_page, SetupPage::Quality);
  gui.frame(*app);
  ImGuiWindow* setup = ImGui::FindWindowByName("Stream setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(setup->Active);
  EXPECT_FLOAT_EQ(setup->Size.x, 640);
  EXPECT_FLOAT_EQ(setup->Size.y, 620);
}

TEST_F(MainWindowClick, AClickBesideTheEndLiveConfirmationKeepsTheStream) {
  auto app = make();
  auto live = test::standing_session(StreamPhase::Live, "", {"Main"});
  app->live_session = live;
  app->confirm_end_open = true;
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  EXPECT_TRUE(ImGui::IsPopupOpen("confirm_end", ImGuiPopupFlags_AnyPopupId));
  click_at(*app, ImVec2(60, 500));  // on the dimmed library column
  EXPECT_FALSE(app->confirm_end_open);
  EXPECT_EQ(app->live_session, live);
  gui.frame(*app);
  EXPECT_FALSE(ImGui::IsPopupOpen("confirm_end", ImGuiPopupFlags_AnyPopupId));
  app->live_session.reset();
}

TEST_F(MainWindowClick, EndLiveTakesAClickWhoseReleaseComesInTheNextSecond) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.9);
  auto app = make();
  auto live = test::standing_session(StreamPhase::Live, "", {"Main"});
  live->status->value.started = duration_of_seconds(100.0);
  app->live_session = live;
  gui.frame(*app);
  const ProbedItem* button = gui.probe.find("END LIVE  00:00");
  ASSERT_NE(button, nullptr);
  // Pressed at 00:00, released at 00:01: the label changed in between.
  std::vector<TestInput> frames = click_frames(button->centre());
  gui.queue_test_input({frames[0], frames[1]});
  gui.run_input(*app);
  clock->advance_seconds(0.5);
  gui.queue_test_input({frames[2], frames[3]});
  gui.run_input(*app);
  EXPECT_NE(gui.probe.find("END LIVE  00:01"), nullptr);
  EXPECT_TRUE(app->confirm_end_open);
  app->live_session.reset();
}

TEST_F(MainWindowClick, HidingTheLibraryTakesItsColumnAway) {
  auto app = make();
  gui.frame(*app);
  ImGuiWindow* library = ImGui::FindWindowByName("library");
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->Active);
  EXPECT_FLOAT_EQ(library->Size.x, 372);
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("graphics")->Size.x, 352);
  ASSERT_TRUE(gui.click(*app, "Hide library"));
  EXPECT_FALSE(app->library_visible);
  gui.frame(*app);
  EXPECT_FALSE(ImGui::FindWindowByName("library")->Active);
  EXPECT_TRUE(ImGui::FindWindowByName("graphics")->Active);
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

// Draws only the two pills, with the inputs the test sets, and carries out
// what they ask for as the top bar does.
class PillsOnly final : public GuiApp {
 public:
  explicit PillsOnly(App& app) : app_(app) {}
  void update(GuiContext&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("pills", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    SoundStripInputs in;
    in.listening = listening;
    in.controls = &controls;
    if (mute_buttons(in) == SoundStripAction::OpenMicrophone) open_microphone(app_);
    ImGui::End();
  }
  void on_exit() override {}
  bool listening = false;
  Controls controls;

 private:
  App& app_;
};

TEST_F(MainWindowClick, PillsSwitchTheMicrophoneAndTheMediaRoutes) {
  auto app = make();
  PillsOnly pills(*app);
  auto click = [&](const char* pill) { ASSERT_TRUE(gui.click(pills, pill)) << pill; };
  const char* mic = "Microphone";
  const char* media = "Music & video";
  // Not listening: a click opens the saved microphone and leaves mic_on alone.
  app->microphone_applied = false;
  click(mic);
  EXPECT_TRUE(app->microphone_applied);
  EXPECT_TRUE(pills.controls.mic_on);
  // Listening: a click mutes, also while the break mute holds.
  pills.listening = true;
  pills.controls.break_mute_mic = true;
  click(mic);
  EXPECT_FALSE(pills.controls.mic_on);
  click(mic);
  EXPECT_TRUE(pills.controls.mic_on);
  // The Media pill turns both stream routes off, then both on; the room routes stay.
  pills.controls.music_stream = true;
  pills.controls.media_stream = false;
  click(media);
  EXPECT_FALSE(pills.controls.music_stream || pills.controls.media_stream);
  click(media);
  EXPECT_TRUE(pills.controls.music_stream && pills.controls.media_stream);
  EXPECT_TRUE(pills.controls.music_room && pills.controls.media_room);
}

}  // namespace
}  // namespace vesperine
