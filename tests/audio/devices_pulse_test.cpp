// The sound engine's devices on a private real PulseAudio server: the null sink
// "room" stands in for the room speakers, the sine source "mic" for the microphone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/devices.h"
#include "support/pulse_server.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

using test::eventually;

bool status_becomes(const SharedStatusText& s, const std::string& text) {
  const bool ok = eventually([&] { return s->get() == text; });
  if (!ok) ADD_FAILURE() << "status is \"" << s->get() << "\", expected \"" << text << "\"";
  return ok;
}

int peak_of(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Peak of the stream-bus blocks the sink receives over about a quarter second.
float stream_peak(Receiver<SoundBlock>& blocks) {
  float peak = 0;
  for (int i = 0; i < 25; ++i) {
    SoundBlock b;
    if (blocks.recv_for(b, 200ms) != RecvStatus::Received) break;
    for (float v : *b) peak = std::max(peak, std::abs(v));
  }
  return peak;
}

void drain(Receiver<SoundBlock>& blocks) {
  SoundBlock b;
  while (blocks.try_recv(b) == RecvStatus::Received) {
  }
}

class DevicesOnPulse : public ::testing::Test {
 protected:
  test::PulseServer server;
  test::TempDir dir;
  std::shared_ptr<AudioEngine> engine;

  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    auto ffmpeg = std::make_shared<FfmpegLocation>();
    ffmpeg->set("ffmpeg");
    engine = AudioEngine::create(ffmpeg);
  }
};

TEST_F(DevicesOnPulse, MicrophoneAndRoomSpeakersWorkEndToEnd) {
  AudioEngine::start(engine, std::nullopt);
  ASSERT_TRUE(status_becomes(engine->speaker_status, "Room sound: Null Output"));
  EXPECT_EQ(engine->mic_status->get(), "Microphone off");

  engine->set_microphone_device("");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: Sine source at 440 Hz"));
  EXPECT_TRUE(eventually([&] { return engine->get_meters().mic > 0.2f; }));

  // The microphone reaches the stream bus while it is on, and only then.
  auto [sink, blocks] = make_audio_sink(1);
  sink.running->store(true);
  engine->add_audio_sink(std::move(sink));
  EXPECT_GT(stream_peak(blocks), 0.2f);
  Controls c = engine->get_controls();
  c.mic_on = false;
  engine->set_controls(c);
  // The mixer reads the controls once per block, so after the queued blocks
  // at most one more, begun before the change, can still carry the microphone.
  drain(blocks);
  SoundBlock begun_before;
  ASSERT_EQ(blocks.recv_for(begun_before, 10s), RecvStatus::Received);
  EXPECT_LT(stream_peak(blocks), 1e-6f);
  EXPECT_TRUE(eventually([&] { return engine->get_meters().mic > 0.2f; }));  // the meter still moves

  // A tone played to the room is really heard on the null sink.
  EXPECT_LT(peak_of(server.record("room.monitor", 9600)), 10);
  const auto tone = dir.path() / "tone.wav";
  ASSERT_EQ(test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=1000:duration=5",
                               "-ar", "48000", "-ac", "2", tone.string()})
                .status,
            0);
  engine->play_track("music", tone.string(), false, true, 1.0f, 0.0f);
  ASSERT_TRUE(eventually([&] { return engine->get_meters().room > 0.05f; }));
  const auto heard = server.record("room.monitor", 48000);
  ASSERT_FALSE(heard.empty());
  // ffmpeg's sine is at 1/8 of full scale; music plays at 0.7 gain.
  EXPECT_GT(peak_of(heard), 2000);
  // And it is the tone itself: every 10 ms stretch that has sound in each of
  // its milliseconds carries 1000 Hz (20 zero crossings) on both channels. A
  // wrong rate, channel count or sample format shifts the pitch or makes noise.
  // Stretches with a gap (the mixer starved on a loaded machine) say nothing
  // about the conversion and are left out; the holes are counted for the record.
  // Nor does one where a loaded machine's ring was cut back to its newest
  // samples, which splices the tone mid-wave: nearly all must be in tune.
  constexpr std::size_t kFrame = 2, kMs = 48 * kFrame, kStretch = 10 * kMs;
  std::size_t silent_ms = 0, voiced = 0;
  std::size_t in_tune[kFrame] = {0, 0};
  std::vector<std::string> out_of_tune;
  for (std::size_t i = 0; i + kStretch <= heard.size(); i += kStretch) {
    bool gap = false;
    for (std::size_t m = i; m < i + kStretch; m += kMs) {
      int p = 0;
      for (std::size_t k = m; k < m + kMs; ++k) p = std::max(p, std::abs(static_cast<int>(heard[k])));
      if (p < 100) {
        gap = true;
        ++silent_ms;
      }
    }
    if (gap) continue;
    ++voiced;
    for (std::size_t channel = 0; channel < kFrame; ++channel) {
      int crossings = 0;
      for (std::size_t k = i + channel + kFrame; k < i + kStretch; k += kFrame) {
        if ((heard[k - kFrame] < 0) != (heard[k] < 0)) ++crossings;
      }
      if (std::abs(crossings - 20) <= 2) {
        ++in_tune[channel];
      } else {
        out_of_tune.push_back("channel " + std::to_string(channel) + " at " + std::to_string(i / kMs) + " ms: " +
                              std::to_string(crossings));
      }
    }
  }
  RecordProperty("silent_ms", static_cast<int>(silent_ms));
  EXPECT_GE(voiced, 3u) << silent_ms << " of " << heard.size() / kMs << " ms silent";
  for (std::size_t channel = 0; channel < kFrame; ++channel) {
    EXPECT_GE(in_tune[channel] * 10, voiced * 9) << "channel " << channel << ": " << in_tune[channel] << " of "
                                                 << voiced << " stretches carry 1000 Hz; "
                                                 << testing::PrintToString(out_of_tune);
  }
}

TEST_F(DevicesOnPulse, UnknownNamesFallBackToTheDefaults) {
  ASSERT_TRUE(server.load_module({"module-null-sink", "sink_name=hall", "sink_properties=device.description=Hall"}));
  ASSERT_TRUE(server.load_module({"module-sine-source", "source_name=lectern", "frequency=880",
                                  "source_properties=device.description=Lectern"}));
  AudioEngine::start(engine, "Hall");
  ASSERT_TRUE(status_becomes(engine->speaker_status, "Room sound: Hall"));
  engine->set_speaker_device("Nowhere");
  ASSERT_TRUE(status_becomes(engine->speaker_status, "Room sound: Null Output"));

  engine->set_microphone_device("Lectern");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: Lectern"));
  engine->set_microphone_device("lectern");  // letter case matters
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: Sine source at 440 Hz"));
}

TEST_F(DevicesOnPulse, PulledMicrophoneIsReopenedWhenPluggedBackIn) {
  const std::vector<std::string> usb_mic = {"module-sine-source", "source_name=usb", "frequency=300",
                                            "source_properties=\"device.description='USB Mic'\""};
  auto module = server.load_module(usb_mic);
  ASSERT_TRUE(module);
  AudioEngine::start(engine, std::nullopt);
  engine->set_microphone_device("USB Mic");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: USB Mic"));

  ASSERT_TRUE(server.unload_module(*module));
  ASSERT_TRUE(status_becomes(engine->mic_status, "Microphone problem: USB Mic was lost; waiting for it to return"));
  // It waits for the chosen device rather than switching to another microphone.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(engine->mic_status->get(), "Microphone problem: USB Mic was lost; waiting for it to return");

  ASSERT_TRUE(server.load_module(usb_mic));
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: USB Mic"));
  EXPECT_TRUE(eventually([&] { return engine->get_meters().mic > 0.2f; }));
  // The speakers carried on throughout.
  EXPECT_EQ(engine->speaker_status->get(), "Room sound: Null Output");
}

// With the default chosen and the only microphone gone, the server's default
// source becomes the room sink's monitor; that must never be taken as the microphone.
TEST_F(DevicesOnPulse, LostDefaultMicrophoneNeverFallsBackToTheRoomMonitor) {
  const std::vector<std::string> usb_mic = {"module-sine-source", "source_name=usb", "frequency=300",
                                            "source_properties=\"device.description='USB Mic'\""};
  auto out = server.pactl({"list", "short", "modules"});
  ASSERT_TRUE(out);
  // Leave the USB microphone as the only one.
  std::optional<int> sine;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("module-sine-source") != std::string::npos) sine = std::atoi(line.c_str());
  }
  ASSERT_TRUE(sine);
  auto module = server.load_module(usb_mic);
  ASSERT_TRUE(module);
  ASSERT_TRUE(server.unload_module(*sine));
  ASSERT_TRUE(server.pactl({"set-default-source", "usb"}));

  AudioEngine::start(engine, std::nullopt);
  engine->set_microphone_device("");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: USB Mic"));
  ASSERT_TRUE(server.unload_module(*module));
  ASSERT_TRUE(status_becomes(engine->mic_status, "Microphone problem: USB Mic was lost; waiting for it to return"));
  engine->set_microphone_device("");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Microphone problem: No microphone found"));

  // Plugged back in and made the default: a fresh choice of the default opens it.
  ASSERT_TRUE(server.load_module(usb_mic));
  ASSERT_TRUE(server.pactl({"set-default-source", "usb"}));
  engine->set_microphone_device("");
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: USB Mic"));
}

// The sound service restarting under the running program (PipeWire or
// PulseAudio crashing, an update): both devices come back by themselves.
TEST_F(DevicesOnPulse, SoundServiceRestartReopensBothDevices) {
  AudioEngine::start(engine, std::nullopt);
  engine->set_microphone_device("");
  ASSERT_TRUE(status_becomes(engine->speaker_status, "Room sound: Null Output"));
  ASSERT_TRUE(status_becomes(engine->mic_status, "Listening: Sine source at 440 Hz"));
  ASSERT_TRUE(server.restart()) << server.error();
  // The fresh server knows nothing of the old streams: these are reopened ones.
  auto has_stream = [&](const char* what) {
    auto out = server.pactl({"list", "short", what});
    return out && !out->empty();
  };
  EXPECT_TRUE(eventually([&] { return has_stream("sink-inputs") && has_stream("source-outputs"); }));
  EXPECT_TRUE(status_becomes(engine->speaker_status, "Room sound: Null Output"));
  EXPECT_TRUE(status_becomes(engine->mic_status, "Listening: Sine source at 440 Hz"));
  EXPECT_TRUE(eventually([&] { return engine->get_meters().mic > 0.2f; }));
}

TEST_F(DevicesOnPulse, DeviceListJobNamesTheServersDevices) {
  auto [sender, receiver] = make_unbounded_channel<AudioDeviceLists>();
  std::thread(
      [s = std::move(sender)]() mutable { refresh_audio_devices(std::move(s)); })
      .detach();
  auto lists = receiver.recv();
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->inputs, std::vector<std::string>{"Sine source at 440 Hz"});
  EXPECT_EQ(lists->outputs, std::vector<std::string>{"Null Output"});
}

}  // namespace
}  // namespace vesperine
