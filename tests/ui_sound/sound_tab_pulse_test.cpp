// The Sound tab against a private real PulseAudio server: the room speakers are
// chosen from the tab's list, music is routed to the room only with the tab's
// chips, and a tone played as music is heard on that null sink and neither on
// the other sink nor on the stream bus that feeds the encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/app_support.h"
#include "app/widgets/sections.h"
#include "support/pulse_server.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

int peak_of(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Peak of about a quarter second of the stream bus as an encoder receives it.
// What the channel holds is skipped first, with the silence the mixer owes for
// the time nobody read it (it sends that in bursts of up to a channel's worth),
// so the blocks measured are the ones mixed now.
float stream_peak(Receiver<SoundBlock>& blocks) {
  SoundBlock b;
  for (int caught_up = 0; caught_up < 3;) {
    int n = 0;
    while (blocks.try_recv(b) == RecvStatus::Received) ++n;
    caught_up = n < 100 ? caught_up + 1 : 0;
    std::this_thread::sleep_for(20ms);
  }
  float peak = 0;
  for (int i = 0; i < 25; ++i) {
    if (blocks.recv_for(b, 200ms) != RecvStatus::Received) break;
    for (float v : *b) peak = std::max(peak, std::abs(v));
  }
  return peak;
}

TEST(SoundTabOnPulse, MusicRoutedToTheRoomOnlyIsHeardInTheRoomAndNotOnTheStream) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  test::PulseServer pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  // A second room sink besides the server's default one, chosen by name in the tab.
  ASSERT_TRUE(pulse.load_module({"module-null-sink", "sink_name=hall", "sink_properties=device.description=Hall"}));
  test::TempDir dir;
  const auto tone = dir.path() / "tone.wav";
  ASSERT_EQ(test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=1000:duration=30", "-ar",
                               "48000", "-ac", "2", tone.string()})
                .status,
            0);

  AppEnv env = test::quiet_env(dir.path());
  env.find_ffmpeg = [](std::string_view configured) { return find_ffmpeg(configured); };
  env.start_sound = true;
  env.start_device_jobs = true;
  test::FakeGui gui;
  App app(gui, test::fresh_args(), env);
  AudioEngine& sound = *app.engine->sound;
  app.right_tab = RightTab::Sound;
  app.library.playlist = {tone.string()};
  add_section_key(app.open_sections, RightTab::Sound, "Microphone");  // closed: its header keeps the toggle
  add_section_key(app.open_sections, RightTab::Sound, "Outputs");
  auto frames_until = [&](auto done) {
    return test::eventually([&] {
      gui.frame(app);
      return done();
    });
  };
  ASSERT_TRUE(frames_until([&] {
    return std::ranges::count(app.speaker_names, "Hall") == 1 && sound.speaker_status->get() == "Room sound: Null Output";
  })) << sound.speaker_status->get();

  // The room speakers: the Hall sink, picked from the list by its name.
  ASSERT_TRUE(gui.click_in(app, "graphics", "Computer's default speakers"))
      << ::testing::PrintToString(gui.probe.labels());
  ASSERT_TRUE(gui.click_in(app, "##Combo_00", "Hall")) << ::testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(app.settings.output_device, "Hall");
  ASSERT_TRUE(frames_until([&] { return sound.speaker_status->get() == "Room sound: Hall"; }))
      << sound.speaker_status->get();

  // The microphone muted (so the stream bus carries only what music sends it),
  // and the Music row's "Stream" chip switched off: music plays in the room only.
  ASSERT_TRUE(gui.click_in(app, "graphics", "ON"));
  ASSERT_TRUE(gui.click_in(app, "graphics", "Stream", 1));  // Microphone, Music, Video sound
  Controls c = sound.get_controls();
  EXPECT_FALSE(c.mic_on);
  EXPECT_FALSE(c.music_stream);
  EXPECT_TRUE(c.music_room && c.monitor_on && c.media_stream);
  EXPECT_EQ(app.ui.right.controls_writes, 2u);

  // The stream bus as an encoder receives it.
  auto [sink, blocks] = make_audio_sink(7);
  sink.running->store(true);
  sound.add_audio_sink(std::move(sink));

  ASSERT_TRUE(gui.click(app, "\xE2\x96\xB6 Play"));
  ASSERT_EQ(app.music_index, std::optional<std::size_t>(0));
  ASSERT_TRUE(frames_until([&] { return sound.get_meters().room > 0.05f; }))
      << "room " << sound.get_meters().room << ", music " << sound.get_meters().music << ", playing "
      << sound.is_track_playing("music") << ", toasts " << ::testing::PrintToString(test::toast_texts(app));
  EXPECT_GT(sound.get_meters().music, 0.05f);
  // The stream meter falls back from the microphone heard before it was muted;
  // on a slow machine that takes more than the room's first blocks.
  EXPECT_TRUE(frames_until([&] { return sound.get_meters().stream < 1e-4f; })) << sound.get_meters().stream;
  EXPECT_LT(stream_peak(blocks), 1e-4f);
  // ffmpeg's sine is at 1/8 of full scale: heard on the chosen sink, silence on the other.
  EXPECT_GT(peak_of(pulse.record("hall.monitor", 24000)), 2000);
  EXPECT_LT(peak_of(pulse.record("room.monitor", 24000)), 10);

  // The same music with its "Stream" chip on again reaches the stream: what was
  // measured above is the route, not a silent bus.
  ASSERT_TRUE(gui.click_in(app, "graphics", "Stream", 1));
  EXPECT_TRUE(sound.get_controls().music_stream);
  ASSERT_TRUE(frames_until([&] { return sound.get_meters().stream > 0.05f; })) << sound.get_meters().stream;
  EXPECT_GT(stream_peak(blocks), 0.05f);
}

}  // namespace
}  // namespace vesperine
