// The microphone all the way to the viewers: a private PulseAudio server's
// default source, opened by the real device thread, mixed by the real mixer,
// encoded by the real FFmpeg live to an RTMP receiver on 127.0.0.1 and into a
// recording at the same time. What arrives is decoded and cut into 100 ms
// blocks; the tone must be in (nearly) every one of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/mixer.h"
#include "media/ffmpeg_discovery.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "stream/destinations.h"
#include "stream/encoder_session.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono;

struct Dest {
  std::string service = "custom", name, server, key;
  bool enabled = true;
};

// The FFmpeg on PATH, probed with a time limit a loaded machine cannot miss.
const FfmpegInfo& ffmpeg() {
  static const FfmpegInfo info = [] {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "ffmpeg";
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (auto probe = probe_ffmpeg(candidate, 120'000)) return probe->info;
    }
    return FfmpegInfo{};
  }();
  return info;
}

constexpr std::uint32_t kWidth = 320, kHeight = 180;
// Pictures of live time each session must have sent before it is stopped.
constexpr std::uint64_t kLiveFrames = 9 * 30;
// A block counts as carrying the tone above this RMS (the tones are near -20 dBFS).
constexpr double kFloorRms = 0.01;

SessionParams params(std::vector<std::string> output_args) {
  SessionParams p;
  p.ffmpeg = ffmpeg().path;
  p.encoder = "libx264";
  p.width = kWidth;
  p.height = kHeight;
  p.bitrate_kbps = 1500;
  p.stats_period = ffmpeg().stats_period;
  p.output_args = std::move(output_args);
  return p;
}

// The sound engine's two threads as the program runs them, but stoppable: the
// "audio-devices" thread ends when its command channel closes.
class SoundEngine {
 public:
  SoundEngine() : audio_(AudioEngine::create(std::make_shared<FfmpegLocation>())) {
    auto [sender, receiver] = make_unbounded_channel<DeviceCommand>();
    commands_ = std::move(sender);
    devices_ = std::thread([this, r = std::move(receiver)]() mutable {
      run_audio_devices(std::move(r), audio_->mic_ring, audio_->speaker_ring, audio_->mic_status,
                        audio_->speaker_status);
    });
    mixer_ = std::thread([this] {
      Mixer mixer(clock_nanoseconds());
      while (!stop_) {
        std::this_thread::sleep_for(milliseconds(4));
        mixer.wake(*audio_, clock_nanoseconds());
      }
    });
    commands_->try_send(SetSpeakers{});
    commands_->try_send(SetMicrophone{""});
  }
  ~SoundEngine() {
    commands_.reset();
    devices_.join();
    stop_ = true;
    mixer_.join();
  }
  AudioEngine& audio() { return *audio_; }

 private:
  std::shared_ptr<AudioEngine> audio_;
  std::optional<Sender<DeviceCommand>> commands_;
  std::atomic<bool> stop_{false};
  std::thread devices_, mixer_;
};

// Stands in for the compositor: a small moving picture 30 times a second.
class Pictures {
 public:
  Pictures() : thread_([this] { run(); }) {}
  ~Pictures() {
    stop_ = true;
    thread_.join();
  }
  void add(std::shared_ptr<EncoderSession> s) {
    std::lock_guard lock(mutex_);
    sessions_.push_back(std::move(s));
  }

 private:
  void run() {
    auto next = steady_clock::now();
    const std::int64_t t0_ns = clock_nanoseconds();
    for (std::uint32_t n = 0; !stop_; ++n) {
      auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4,
                                                                static_cast<std::uint8_t>(n));
      StreamPicture picture = pixels;
      {
        std::lock_guard lock(mutex_);
        for (auto& s : sessions_)
          if (s->encoder_running()) s->push_stream_frame(picture, t0_ns + std::int64_t{n} * 33'333'333);
      }
      next += nanoseconds(33'333'333);
      std::this_thread::sleep_until(next);
    }
  }
  std::mutex mutex_;
  std::vector<std::shared_ptr<EncoderSession>> sessions_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ToneBlocks {
  std::size_t blocks = 0;  // whole 100 ms blocks, the first and last left out
  std::size_t heard = 0;   // of them, those above the floor
  std::string pattern;     // one character a block: '#' heard, '.' not
  double fraction() const { return blocks == 0 ? 0.0 : static_cast<double>(heard) / static_cast<double>(blocks); }
};

ToneBlocks tone_blocks(const std::filesystem::path& file) {
  const auto decoded = test::run_program({ffmpeg().path.string(), "-v", "error", "-i", file.string(), "-map",
                                          "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
  std::vector<float> samples(decoded.out.size() / sizeof(float));
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
  constexpr std::size_t kBlock = 4800;
  const std::size_t whole = samples.size() / kBlock;
  ToneBlocks r;
  for (std::size_t b = 1; b + 1 < whole; ++b) {
    double sum = 0.0;
    for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) sum += double{samples[i]} * samples[i];
    ++r.blocks;
    if (std::sqrt(sum / kBlock) > kFloorRms) ++r.heard;
    r.pattern += std::sqrt(sum / kBlock) > kFloorRms ? '#' : '.';
  }
  return r;
}

std::uint64_t slots_passed(EncoderSession& s) {
  std::lock_guard lock(s.pacing_mutex);
  return s.pacing.next_slot();
}

// Samples the mixer found missing from the microphone so far, mixed as
// silence: a microphone (or the sound server) that a loaded machine left late.
std::uint64_t mic_missing_samples(const AudioEngine& audio) {
  std::lock_guard lock(audio.mic_ring->mutex);
  return audio.mic_ring->missing_samples;
}

bool wait_for_phase(const EncoderSession& s, StreamPhase p, seconds limit) {
  return test::eventually([&] { return s.status_copy().phase == p; }, limit);
}

enum class MicKind { SineSource, RemappedMonitor };

class MicToStream : public ::testing::TestWithParam<MicKind> {
 protected:
  void SetUp() override {
    if (ffmpeg().path.empty()) GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(pulse.running()) << pulse.error();
  }
  test::PulseServer pulse;
  test::TempDir dir;
};

TEST_P(MicToStream, TheToneIsInEveryBlockOfTheStreamAndTheRecording) {
  std::optional<Process> player;
  if (GetParam() == MicKind::RemappedMonitor) {
    // An ordinary 16-bit stereo 44.1 kHz source, as many USB microphones are,
    // hearing a steady tone played into the room sink.
    const auto tone = dir.path() / "tone.wav";
    ASSERT_EQ(test::run_program({ffmpeg().path.string(), "-v", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=120", "-ac", "2", "-c:a",
                                 "pcm_s16le", tone.string()})
                  .status,
              0);
    ASSERT_TRUE(pulse.load_module({"module-remap-source", "master=room.monitor", "source_name=usbmic",
                                   "source_properties=device.description=USB-Microphone"}));
    ASSERT_TRUE(pulse.pactl({"set-default-source", "usbmic"}));
    auto started = spawn_process({"paplay", "-d", "room", tone.string()}, SpawnOptions{});
    ASSERT_TRUE(started.ok()) << started.error;
    player = std::move(started.process);
  }

  SoundEngine sound;
  AudioEngine& audio = sound.audio();
  ASSERT_TRUE(test::eventually([&] { return audio.mic_status->get().starts_with("Listening"); }, seconds(30)))
      << audio.mic_status->get();
  // The microphone is heard before going live, as an operator would check.
  ASSERT_TRUE(test::eventually([&] { return audio.get_meters().mic > 0.05f; }, seconds(30)));

  test::RtmpReceiver receiver(dir.path() / "received.flv", "mickey");
  ASSERT_TRUE(receiver.listening());
  const std::vector<Dest> dests = {{"custom", "Test", receiver.server(), "mickey"}};
  SessionParams live_p = params(live_output_args(dests));
  live_p.names = destination_names(dests);
  live_p.keys = live_destination_keys(dests);
  live_p.label = "Live on Test";
  const auto file = dir.path() / "recording.mp4";
  SessionParams rec_p = params(recording_output_args(file));
  rec_p.file = file;
  rec_p.label = "Recording";

  Pictures pictures;
  const std::uint64_t missing_before = mic_missing_samples(audio);
  auto live = spawn_encoder(std::move(live_p), audio);
  ASSERT_TRUE(live.session) << live.error;
  auto rec = spawn_encoder(std::move(rec_p), audio);
  ASSERT_TRUE(rec.session) << rec.error;
  pictures.add(live.session);
  pictures.add(rec.session);
  ASSERT_TRUE(wait_for_phase(*live.session, StreamPhase::Live, seconds(60))) << live.session->status_copy().reason;
  ASSERT_TRUE(wait_for_phase(*rec.session, StreamPhase::Live, seconds(60))) << rec.session->status_copy().reason;
  ASSERT_TRUE(test::eventually(
      [&] { return slots_passed(*live.session) >= kLiveFrames && slots_passed(*rec.session) >= kLiveFrames; },
      seconds(120)));
  stop_encoder(*live.session, audio);
  stop_encoder(*rec.session, audio);
  const std::uint64_t missing = mic_missing_samples(audio) - missing_before;
  ASSERT_TRUE(wait_for_phase(*live.session, StreamPhase::Ended, seconds(75)));
  ASSERT_TRUE(wait_for_phase(*rec.session, StreamPhase::Ended, seconds(75)));
  ASSERT_TRUE(receiver.finish(10000));
  if (player) player->kill();

  const ToneBlocks streamed = tone_blocks(receiver.output());
  const ToneBlocks recorded = tone_blocks(file);
  // About 9 s of sound each; a file cut short would pass the fraction alone.
  EXPECT_GE(streamed.blocks, 70u);
  EXPECT_GE(recorded.blocks, 70u);
  // The tone is in every block the microphone gave the mixer sound for. What
  // it left missing (a machine so loaded that the capture came late) is
  // silence in both, a block for each 100 ms of it and one more either side.
  const std::size_t missing_blocks = static_cast<std::size_t>(missing / (2 * 4800));
  const std::size_t allowed = missing == 0 ? 0 : missing_blocks + 2;
  EXPECT_GE(streamed.heard + allowed, streamed.blocks * 98 / 100) << streamed.pattern;
  EXPECT_GE(recorded.heard + allowed, recorded.blocks * 98 / 100) << recorded.pattern;
  std::printf("tone in %zu of %zu streamed blocks (%.1f %%), %zu of %zu recorded blocks (%.1f %%); the microphone "
              "left %.2f s missing\n",
              streamed.heard, streamed.blocks, 100.0 * streamed.fraction(), recorded.heard, recorded.blocks,
              100.0 * recorded.fraction(), static_cast<double>(missing) / (2 * 48000));
}

INSTANTIATE_TEST_SUITE_P(Sources, MicToStream, ::testing::Values(MicKind::SineSource, MicKind::RemappedMonitor),
                         [](const auto& info) {
                           return info.param == MicKind::SineSource ? std::string("SineSource")
                                                                    : std::string("RemappedMonitor");
                         });

}  // namespace
}  // namespace vesperine
