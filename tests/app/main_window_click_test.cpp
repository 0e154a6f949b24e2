// Clicks on the main window, headless: the mouse is moved and pressed through
// Dear ImGui's own input, and the real layout reacts as the operator would see it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_support.h"
#include "app/sound_strip.h"

namespace vesperine {
namespace {

class MainWindowClick : public ::testing::Test {
 protected:
  std::unique_ptr<App> make() { return std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path())); }
  // Hover, press, release at a point: one click as ImGui sees it.
  void click(GuiApp& app, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = false;
    gui.frame(app);
    io.MouseDown[0] = true;
    gui.frame(app);
    io.MouseDown[0] = false;
    gui.frame(app);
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
  click(*app, ImVec2(15, 926));
  EXPECT_FALSE(app->setup_open);
  click(*app, ImVec2(200, 926));
  EXPECT_TRUE(app->setup_open);
  EXPECT_EQ(app->setup_page, 1);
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
  click(*app, ImVec2(60, 500));  // on the dimmed library column
  EXPECT_FALSE(app->confirm_end_open);
  EXPECT_EQ(app->live_session, live);
  gui.frame(*app);
  EXPECT_FALSE(ImGui::IsPopupOpen("confirm_end", ImGuiPopupFlags_AnyPopupId));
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
  app->library_visible = false;
  gui.frame(*app);
  gui.frame(*app);
  EXPECT_FALSE(ImGui::FindWindowByName("library")->Active);
  EXPECT_TRUE(ImGui::FindWindowByName("graphics")->Active);
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

// Draws only the two pills at the window's top-left corner, with the inputs the
// test sets, so their places are known.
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
    in.app = &app_;
    mute_buttons(in);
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
  const ImVec2 mic(20, 15), media(200, 15);  // the Mic pill is at least 96 wide, then 8 of spacing
  // Not listening: a click opens the saved microphone and leaves mic_on alone.
  app->microphone_applied = false;
  click(pills, mic);
  EXPECT_TRUE(app->microphone_applied);
  EXPECT_TRUE(pills.controls.mic_on);
  // Listening: a click mutes, also while the break mute holds.
  pills.listening = true;
  pills.controls.break_mute_mic = true;
  click(pills, mic);
  EXPECT_FALSE(pills.controls.mic_on);
  click(pills, mic);
  EXPECT_TRUE(pills.controls.mic_on);
  // The Media pill turns both stream routes off, then both on; the room routes stay.
  pills.controls.music_stream = true;
  pills.controls.media_stream = false;
  click(pills, media);
  EXPECT_FALSE(pills.controls.music_stream || pills.controls.media_stream);
  click(pills, media);
  EXPECT_TRUE(pills.controls.music_stream && pills.controls.media_stream);
  EXPECT_TRUE(pills.controls.music_room && pills.controls.media_room);
}

}  // namespace
}  // namespace vesperine
