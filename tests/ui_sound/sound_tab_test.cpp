// The Sound tab and the top bar's sound area, headless: texts, one write of the
// mixer settings per real change (the engine's break mute kept), music actions,
// and device-list refreshes that a dead job never blocks.
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "app/app_support.h"
#include "app/widgets/sections.h"
#include "ui_sound/sound_tab.h"

namespace vesperine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SoundTabTexts, PlayedTime) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00"}, {75.9, "01:15"}, {3599.0, "59:59"}, {3600.0, "1:00:00"}, {3725.0, "1:02:05"}, {-4.0, "00:00"}};
  for (const auto& [s, want] : cases) EXPECT_EQ(played_time_text(s), want) << s;
}

TEST(SoundTabTexts, OutputsStatusNamesWhatIsOn) {
  Controls c;
  c.mic_on = c.music_stream = c.media_stream = c.monitor_on = false;
  EXPECT_EQ(outputs_status(c), "Stream: nothing \xC2\xB7 Room: off");
  Controls on;
  EXPECT_EQ(outputs_status(on), "Stream: mic, music, video \xC2\xB7 Room: music, video");
  on.music_room = on.media_room = false;
  EXPECT_EQ(outputs_status(on), "Stream: mic, music, video \xC2\xB7 Room: nothing");
}

TEST(SoundTabTexts, MusicListSteps) {
  EXPECT_EQ(previous_music_entry(std::nullopt, 4), 3u);
  EXPECT_EQ(previous_music_entry(0, 4), 3u);
  EXPECT_EQ(previous_music_entry(2, 4), 1u);
  EXPECT_EQ(track_label(std::nullopt, {"/m/a.mp3"}), "Nothing playing");
  EXPECT_EQ(track_label(0, {"/m/a.mp3"}), "a.mp3");
  EXPECT_EQ(track_label(3, {"/m/a.mp3"}), "Nothing playing");
  EXPECT_EQ(music_status(false, "x", 2), "2 tracks in the music list");
  EXPECT_EQ(music_status(false, "x", 1), "1 track in the music list");
  EXPECT_EQ(music_status(true, "a.mp3", 2), "\xE2\x99\xAA a.mp3");
}

TEST(SoundTabTexts, StoreControlsKeepsTheEnginesBreakMute) {
  auto engine = AudioEngine::create(std::make_shared<FfmpegLocation>());
  AudioEngine& sound = *engine;
  Controls c = sound.get_controls();
  c.break_mute_mic = true;
  sound.set_controls(c);
  Controls edit = c;
  edit.break_mute_mic = false;
  edit.music_gain = 0.2f;
  store_controls(sound, edit);
  EXPECT_TRUE(sound.get_controls().break_mute_mic);
  EXPECT_EQ(sound.get_controls().music_gain, 0.2f);
}

class SoundTab : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    app->right_tab = RightTab::Sound;
    gui.frame(*app);
  }
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
};

TEST_F(SoundTab, TheMetersRepaintEvery60MsWhileAnyShowsSound) {
  auto set_level = [&](float Meters::*which, float level) {
    std::lock_guard lock(app->engine->sound->meters_mutex);
    app->engine->sound->meters.*which = level;
  };
  gui.frame(*app);
  EXPECT_TRUE(!gui.repaint_ms || *gui.repaint_ms > 60) << *gui.repaint_ms;
  // The room and stream buses (the top bar has no meter of them) and the microphone.
  for (float Meters::*which : {&Meters::room, &Meters::stream, &Meters::mic}) {
    set_level(which, 0.3f);
    gui.frame(*app);
    EXPECT_EQ(gui.repaint_ms, 60);
    set_level(which, 0.0f);
    gui.frame(*app);  // drawn once more, empty, and then the window rests
    EXPECT_TRUE(!gui.repaint_ms || *gui.repaint_ms > 60) << *gui.repaint_ms;
  }
  set_level(&Meters::music, kNaN);
  gui.frame(*app);
  EXPECT_TRUE(!gui.repaint_ms || *gui.repaint_ms > 60) << *gui.repaint_ms;
}

// The "No sound is coming in" hint comes and goes with the level: the sections
// under it must not move, or a fader being dragged slips from under the pointer.
TEST_F(SoundTab, TheNoSoundHintKeepsItsSpaceSoTheSectionsBelowStayPut) {
  app->engine->sound->mic_status->set("Listening: Sound desk");
  auto music_top_at = [&](float level) {
    {
      std::lock_guard lock(app->engine->sound->meters_mutex);
      app->engine->sound->meters.mic = level;
    }
    gui.frame(*app);
    gui.frame(*app);
    const ProbedItem* play = gui.probe.find("\xE2\x96\xB6 Play");
    return play != nullptr ? play->min.y : -1.0f;
  };
  const float with_hint = music_top_at(0.0f);
  ASSERT_GT(with_hint, 0.0f) << ::testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(music_top_at(0.5f), with_hint);
  EXPECT_EQ(music_top_at(0.001f), with_hint);  // -60 dB: the hint again
}

TEST_F(SoundTab, ARoutingChipWritesTheControlsOnce) {
  add_section_key(app->open_sections, RightTab::Sound, "Outputs");
  add_section_key(app->open_sections, RightTab::Sound, "Microphone");  // closed, so Outputs fits
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  EXPECT_EQ(app->ui.right.controls_writes, 0u);
  // "Stream" chips of the column: the Microphone, Music and Video sound rows.
  ASSERT_TRUE(gui.click(*app, "Room", 1)) << ::testing::PrintToString(gui.probe.labels());
  const Controls c = app->engine->sound->get_controls();
  EXPECT_TRUE(c.music_room);
  EXPECT_FALSE(c.media_room);
  EXPECT_EQ(app->ui.right.controls_writes, 1u);
  // monitor_on follows the saved setting.
  ASSERT_TRUE(gui.click(*app, "On"));
  EXPECT_FALSE(app->engine->sound->get_controls().monitor_on);
  EXPECT_FALSE(app->settings.monitor_in_room);
}

TEST_F(SoundTab, TheMicrophoneToggleAndTheMicrophoneRowChangeTheSameField) {
  ASSERT_TRUE(gui.click(*app, "ON"));
  EXPECT_FALSE(app->engine->sound->get_controls().mic_on);
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("MUTED"), nullptr);
}

TEST_F(SoundTab, PlayWithAnEmptyMusicListSaysWhereToAddMusic) {
  ASSERT_TRUE(app->library.playlist.empty() || (app->library.playlist.clear(), true));
  ASSERT_TRUE(gui.click(*app, "\xE2\x96\xB6 Play"));
  EXPECT_EQ(test::count_toasts(*app, "Add music in Media or Breaks & ads first", true), 1);
}

TEST_F(SoundTab, ADeviceListJobThatDiesOrHangsNeverBlocksLaterRefreshes) {
  // Off the Sound tab, which would ask for a list itself while both are empty.
  app->right_tab = RightTab::Graphics;
  // One that throws.
  app->audio_devices_pending = app->jobs.run<int>(
      "audio-device-list", []() -> int { throw std::runtime_error("sound server went away"); },
      [](App&, JobResult<int>) {});
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !app->audio_devices_pending.pending();
  }));
  // One that never answers: its time-out reports it.
  std::promise<void> release;
  std::shared_future<void> hold = release.get_future().share();
  app->audio_devices_pending = app->jobs.run<int>(
      "audio-device-list", [hold] { hold.wait(); return 0; }, [](App&, JobResult<int>) {}, 0.2);
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !app->audio_devices_pending.pending();
  }));
  release.set_value();
  // The tab asks again (both lists are empty) and the request is taken.
  app->right_tab = RightTab::Sound;
  gui.frame(*app);
  EXPECT_TRUE(app->audio_devices_pending.pending() || !app->microphone_names.empty() || !app->speaker_names.empty());
}

TEST_F(SoundTab, TheDeviceListsChooseByNameAndTheDefaultIsTheEmptyName) {
  // The tab asks for the lists while both are empty; that answer must not replace ours.
  app->right_tab = RightTab::Graphics;
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !app->audio_devices_pending.pending();
  }));
  app->right_tab = RightTab::Sound;
  app->microphone_names = {"Built-in microphone", "USB mixer"};
  app->speaker_names = {"Hall speakers"};
  // A combo box's face reads its value; its list is a pop-up window of its own.
  auto open_list = [&](std::string_view face) { return gui.click_in(*app, "graphics", face); };
  auto choose = [&](std::string_view entry) { return gui.click_in(*app, "##Combo_00", entry); };
  // The input list: the default first, then the names.
  ASSERT_TRUE(open_list("Computer's default input")) << ::testing::PrintToString(gui.probe.labels());
  const ProbedItem* first = gui.probe.find_in("##Combo_00", "Computer's default input");
  const ProbedItem* usb = gui.probe.find_in("##Combo_00", "USB mixer");
  ASSERT_TRUE(first != nullptr && usb != nullptr) << ::testing::PrintToString(gui.probe.labels());
  EXPECT_LT(first->min.y, usb->min.y);
  ASSERT_TRUE(choose("USB mixer"));
  EXPECT_EQ(app->settings.mic_device, "USB mixer");
  ASSERT_TRUE(open_list("USB mixer"));
  ASSERT_TRUE(choose("Computer's default input"));
  EXPECT_EQ(app->settings.mic_device, "");

  // The room speakers, in the Outputs section.
  add_section_key(app->open_sections, RightTab::Sound, "Microphone");
  add_section_key(app->open_sections, RightTab::Sound, "Outputs");
  ASSERT_TRUE(open_list("Computer's default speakers")) << ::testing::PrintToString(gui.probe.labels());
  ASSERT_TRUE(choose("Hall speakers")) << ::testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(app->settings.output_device, "Hall speakers");
  gui.frame(*app);
  EXPECT_NE(gui.probe.find_in("graphics", "Hall speakers"), nullptr);
  // The mixer settings were not touched by a device choice.
  EXPECT_EQ(app->ui.right.controls_writes, 0u);
}

TEST_F(SoundTab, TheTopBarSoundAreaWritesOnlyOnAClick) {
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  EXPECT_EQ(app->ui.right.controls_writes, 0u);
  Controls c = app->engine->sound->get_controls();
  c.music_stream = true;
  c.media_stream = false;
  app->engine->sound->set_controls(c);
  ASSERT_TRUE(gui.click(*app, "Music & video"));
  EXPECT_FALSE(app->engine->sound->get_controls().music_stream);
  EXPECT_FALSE(app->engine->sound->get_controls().media_stream);
  EXPECT_EQ(app->ui.right.controls_writes, 1u);
}

}  // namespace
}  // namespace vesperine
