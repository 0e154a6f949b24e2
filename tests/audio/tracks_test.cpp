// Sound tracks decoded by a real FFmpeg child, mixed block by block.
#include "audio/tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/mixer.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono;

// Test files, made once for the whole suite.
class Tracks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    ffmpeg_ = test::ffmpeg_program();
    const std::string tone3 = "sine=f=440:d=3";
    make("tone3.wav", {"-f", "lavfi", "-i", tone3, "-ac", "2"});
    make("tone3.mp3", {"-f", "lavfi", "-i", tone3, "-ac", "2", "-c:a", "libmp3lame"});
    make("tone3.m4a", {"-f", "lavfi", "-i", tone3, "-ac", "2", "-c:a", "aac"});
    make("tone10.wav", {"-f", "lavfi", "-i", "sine=f=330:d=10", "-ac", "2"});
    make("short.wav", {"-f", "lavfi", "-i", "sine=f=550:d=0.3", "-ac", "2"});
    make("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:d=2", "-f", "lavfi", "-i",
                      "sine=f=440:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    test::write_file(dir_->path() / "not-sound.wav", std::string(5000, 'x'));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static void make(const std::string& name, std::vector<std::string> args) {
    std::vector<std::string> argv = {ffmpeg_.string(), "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back((dir_->path() / name).string());
    RunResult r = run_with_timeout(argv, false, true, 60'000);
    ASSERT_TRUE(r.success()) << name << ": " << r.error << r.err;
  }

  static std::string file(const std::string& name) { return (dir_->path() / name).string(); }

  void SetUp() override {
    location_ = std::make_shared<FfmpegLocation>();
    location_->set(ffmpeg_);
    engine_ = AudioEngine::create(location_);
  }

  // Waits (a little) until every track has a block to play or has no more to
  // come, so a block-by-block run follows the decoder instead of outrunning it.
  // Waits until every track holds a whole block of samples or its decoder has
  // ended, taking what has come into the track's queue as the mixer would. A
  // decoder on a loaded machine sends small pieces; a block mixed from one
  // piece would be short and the track's position would fall behind.
  void wait_for_decoders() {
    const auto give_up = steady_clock::now() + seconds(20);
    while (steady_clock::now() < give_up) {
      bool ready = true;
      {
        std::lock_guard lock(engine_->tracks_mutex);
        for (auto& [name, t] : engine_->tracks) {
          while (t.queue.size() < kBlockSamples) {
            SoundChunk chunk;
            const RecvStatus r = t.chunks.try_recv(chunk);
            if (r != RecvStatus::Received) {
              ready = ready && r == RecvStatus::Closed;
              break;
            }
            t.queue.insert(t.queue.end(), chunk.begin(), chunk.end());
          }
        }
      }
      if (ready) return;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  // Mixes `blocks` blocks following the decoders; sink blocks are collected.
  void mix(Mixer& m, int blocks, Receiver<SoundBlock>* sink = nullptr, std::vector<float>* out = nullptr) {
    for (int i = 0; i < blocks; ++i) {
      wait_for_decoders();
      m.mix_one_block(*engine_);
      SoundBlock b;
      while (sink && sink->try_recv(b) == RecvStatus::Received)
        if (out) out->insert(out->end(), b->begin(), b->end());
    }
  }

  // Mixes until a track reports itself finished (at most `max_blocks`).
  std::vector<FinishedTrack> mix_until_finished(Mixer& m, int max_blocks, Receiver<SoundBlock>* sink = nullptr,
                                                std::vector<float>* out = nullptr) {
    std::vector<FinishedTrack> done;
    for (int i = 0; i < max_blocks && done.empty(); ++i) {
      mix(m, 1, sink, out);
      done = engine_->take_finished_tracks();
    }
    return done;
  }

  ProcessId decoder_pid(const std::string& name) {
    std::lock_guard lock(engine_->tracks_mutex);
    auto it = engine_->tracks.find(name);
    if (it == engine_->tracks.end()) return -1;
    std::lock_guard slot(it->second.process->mutex);
    return it->second.process->process ? it->second.process->process->pid() : -1;
  }

  // The mixer leaves a killed decoder to a background reaper: allow it a moment.
  static bool process_gone(ProcessId pid) {
    const auto give_up = steady_clock::now() + seconds(20);
    while (pid > 0 && steady_clock::now() < give_up) {
      if (!process_running(pid)) return true;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline std::filesystem::path ffmpeg_;
  SharedFfmpegLocation location_;
  std::shared_ptr<AudioEngine> engine_;
};

TEST(TrackParts, DecoderArguments) {
  EXPECT_EQ(decoder_arguments("/music/a b;c.mp3", false),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin", "-i", "file:/music/a b;c.mp3", "-vn",
                                      "-f", "f32le", "-ac", "2", "-ar", "48000", "pipe:1"}));
  EXPECT_EQ(decoder_arguments("-x.wav", true),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin", "-stream_loop", "-1", "-i",
                                      "file:-x.wav", "-vn", "-f", "f32le", "-ac", "2", "-ar", "48000", "pipe:1"}));
}

TEST(TrackParts, FadeSteps) {
  struct Case {
    float fade_s, step;
  } cases[] = {{1.2f, 1.0f / 57600}, {0.15f, 1.0f / 7200}, {0.01f, 1.0f / 480}, {0.005f, 1.0f / 480},
               {0.0f, 1.0f / 480},   {-3.0f, 1.0f / 480}, {NAN, 1.0f / 480}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(fade_step(c.fade_s), c.step) << c.fade_s;
}

TEST(TrackParts, SamplesFromBytes) {
  const float values[] = {0.5f, -1.0f, NAN, INFINITY, 0.25f};
  std::vector<unsigned char> bytes(sizeof values + 3, 0x7f);
  std::memcpy(bytes.data(), values, sizeof values);  // little-endian host
  const SoundChunk s = samples_from_bytes(bytes.data(), bytes.size());
  // Damaged values become silence; the 3 bytes left over are dropped.
  EXPECT_EQ(s, (SoundChunk{0.5f, -1.0f, 0.0f, 0.0f, 0.25f}));
  EXPECT_TRUE(samples_from_bytes(bytes.data(), 3).empty());
}

// A reader whose track is gone must not leave its writer blocked on a full pipe.
TEST(TrackParts, ReaderNeverLeavesTheDecoderBlocked) {
  SpawnOptions o;
  o.stdout_mode = Stdio::Pipe;
  SpawnResult r = spawn_process({test::stand_in_tool().string(), "fill-out", "200000000", "z"}, o);
  ASSERT_TRUE(r.ok()) << r.error;
  auto [tx, rx] = make_channel<SoundChunk>(kTrackChannelChunks);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread reader(track_reader, std::move(tx), stop, r.process->take_stdout());
  SoundChunk chunk;
  ASSERT_EQ(rx.recv_for(chunk, seconds(10)), RecvStatus::Received);
  EXPECT_EQ(chunk.size(), kTrackChunkBytes / 4);
  rx = Receiver<SoundChunk>{};  // the track is removed
  reader.join();
  auto status = r.process->wait_for(10'000);
  ASSERT_TRUE(status.has_value()) << "writer still blocked";
  EXPECT_FALSE(status->success());  // ended by the closed pipe, not by finishing
}

TEST_F(Tracks, ToneAsMusicReachesTheSinkAfterItsFadeAndIsReported) {
  // What the decoder makes of the file, for the expected level.
  RunResult direct = run_with_timeout({ffmpeg_.string(), "-hide_banner", "-loglevel", "error", "-i",
                                       file("tone3.wav"), "-f", "f32le", "-ac", "2", "-ar", "48000", "pipe:1"},
                                      true, false, 30'000);
  ASSERT_TRUE(direct.success());
  const SoundChunk decoded =
      samples_from_bytes(reinterpret_cast<const unsigned char*>(direct.out.data()), direct.out.size());
  const float file_peak = std::fabs(*std::max_element(decoded.begin(), decoded.end(),
                                                      [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
  ASSERT_GT(file_peak, 0.05f);

  auto sink = make_audio_sink(1);
  sink.sink.running->store(true);
  engine_->add_audio_sink(sink.sink);
  engine_->play_track("music", file("tone3.wav"), false, false, 1.0f, 1.2f);
  EXPECT_TRUE(engine_->is_track_playing("music"));

  Mixer m(0);
  std::vector<float> heard;
  const auto done = mix_until_finished(m, 1000, &sink.blocks, &heard);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].name, "music");
  EXPECT_NEAR(done[0].seconds, 3.0, 0.02);
  EXPECT_FALSE(engine_->is_track_playing("music"));

  auto peak_between = [&](double a_s, double b_s) {
    float p = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(a_s * 96000); i < static_cast<std::size_t>(b_s * 96000); ++i)
      p = std::max(p, std::fabs(heard.at(i)));
    return p;
  };
  EXPECT_LT(peak_between(0.0, 0.1), file_peak * 0.7f * 0.1f);               // fading in
  EXPECT_NEAR(peak_between(0.6, 0.65), file_peak * 0.7f * 0.52f, 0.01f);    // half way up
  EXPECT_NEAR(peak_between(1.3, 2.9), file_peak * 0.7f, 0.002f);           // full level: music_gain 0.7
}

TEST_F(Tracks, DecodesEveryKindOfFile) {
  struct Case {
    const char* name;
    bool is_media;
    double seconds, tolerance;
  } cases[] = {
      {"tone3.wav", false, 3.0, 0.02}, {"tone3.mp3", false, 3.0, 0.1}, {"tone3.m4a", false, 3.0, 0.1},
      {"clip.mp4", true, 2.0, 0.1},    {"not-sound.wav", false, 0.0, 0.0}, {"missing.wav", false, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.is_media ? "media:v:clip" : "music";
    engine_->play_track(name, file(c.name), c.is_media, false, 1.0f, 0.0f);
    Mixer m(0);
    const auto done = mix_until_finished(m, 1000);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].name, name);
    EXPECT_NEAR(done[0].seconds, c.seconds, c.tolerance);
    EXPECT_GT(m.levels().stream, c.seconds > 0 ? 0.01f : -1.0f);
  }
}

TEST_F(Tracks, LoopingClipNeverFinishesAndStopsWithoutAReport) {
  auto sink = make_audio_sink(1);
  sink.sink.running->store(true);
  engine_->add_audio_sink(sink.sink);
  engine_->play_track("media:v:loop", file("short.wav"), true, true, 1.0f, 0.15f);
  Mixer m(0);
  mix(m, 150, &sink.blocks);  // 1.5 s: five times the file
  EXPECT_TRUE(engine_->take_finished_tracks().empty());
  EXPECT_TRUE(engine_->is_track_playing("media:v:loop"));
  EXPECT_NEAR(engine_->track_position("media:v:loop").value(), 1.5, 0.01);
  EXPECT_GT(m.levels().media, 0.01f);

  const ProcessId pid = decoder_pid("media:v:loop");
  ASSERT_GT(pid, 0);
  engine_->stop_track("media:v:loop", 0.05f);
  EXPECT_FALSE(engine_->is_track_playing("media:v:loop"));
  mix(m, 6);
  EXPECT_FALSE(engine_->track_position("media:v:loop").has_value());
  EXPECT_TRUE(engine_->take_finished_tracks().empty());
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(Tracks, PlayingTheSameNameCutsTheOldTrack) {
  engine_->play_track("music", file("tone10.wav"), false, false, 1.0f, 0.0f);
  Mixer m(0);
  mix(m, 50);
  EXPECT_NEAR(engine_->track_position("music").value(), 0.5, 1e-9);
  const ProcessId old_pid = decoder_pid("music");
  ASSERT_GT(old_pid, 0);

  engine_->play_track("music", file("tone3.wav"), false, false, 1.0f, 1.2f);
  EXPECT_TRUE(process_gone(old_pid));
  {
    std::lock_guard lock(engine_->tracks_mutex);
    ASSERT_EQ(engine_->tracks.size(), 1u);
    const Track& t = engine_->tracks.at("music");
    EXPECT_EQ(t.frames, 0u);
    EXPECT_EQ(t.gain, 0.0f);  // the new file fades in from silence
  }
  const auto done = mix_until_finished(m, 1000);
  ASSERT_EQ(done.size(), 1u);  // only the new one, which ran to its end
  EXPECT_NEAR(done[0].seconds, 3.0, 0.02);
}

TEST_F(Tracks, WithoutFfmpegTheOldTrackIsCutAndNothingStarts) {
  engine_->play_track("music", file("tone10.wav"), false, false, 1.0f, 0.0f);
  Mixer m(0);
  mix(m, 5);
  const ProcessId pid = decoder_pid("music");
  location_->set(std::nullopt);
  engine_->play_track("music", file("tone3.wav"), false, false, 1.0f, 0.0f);
  EXPECT_FALSE(engine_->is_track_playing("music"));
  EXPECT_FALSE(engine_->track_position("music").has_value());
  EXPECT_TRUE(process_gone(pid));
  mix(m, 5);
  EXPECT_TRUE(engine_->take_finished_tracks().empty());
}

TEST_F(Tracks, FfmpegThatCannotStartEndsTheTrackAtOnce) {
  location_->set(dir_->path() / "no-ffmpeg-here");
  engine_->play_track("music", file("tone3.wav"), false, false, 1.0f, 1.2f);
  EXPECT_TRUE(engine_->is_track_playing("music"));
  Mixer m(0);
  m.mix_one_block(*engine_);
  EXPECT_EQ(engine_->take_finished_tracks(), (std::vector<FinishedTrack>{{"music", 0.0}}));
}

// Removing and replacing tracks kills their decoders. A killed process can take
// a long time to be gone (here, a stand-in decoder holding 256 MB that takes
// tens of milliseconds to tear down): the mixer must not wait for that. No clock
// shows it on a loaded machine, where any block may lose as long to the
// scheduler; the order of events does. A mixer that waited for a decoder's exit,
// or a lock held until that exit, could never mix a whole block while the
// decoder, already out of the table, was still tearing down. One that does not
// wait mixes several such blocks (a few rounds, for a machine so loaded that
// the mixer gets no turn during one teardown).
#ifndef _WIN32  // the stand-in decoder is a shell script
TEST_F(Tracks, RemovingAndReplacingNeverStallsTheMixer) {
  const auto heavy = dir_->path() / "heavy-decoder";
  test::write_file(heavy, "#!/bin/sh\nexec dd if=/dev/zero bs=256M count=100 status=none\n");
  std::filesystem::permissions(heavy, std::filesystem::perms::owner_all);
  location_->set(heavy);

  const auto wait_for_sound = [&](const std::string& name) {
    const auto give_up = steady_clock::now() + seconds(60);
    while (steady_clock::now() < give_up) {
      {
        std::lock_guard lock(engine_->tracks_mutex);
        auto it = engine_->tracks.find(name);
        if (it != engine_->tracks.end() && (it->second.chunks.size() > 0 || !it->second.queue.empty())) return true;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  };

  // Decoders about to be removed or replaced, and whether the mixer mixed a
  // whole block while one was out of the table and still running.
  struct Watch {
    std::string name;
    ProcessId pid = -1;
    bool mixed_while_dying = false;
  };
  std::mutex watches_mutex;
  std::vector<Watch> watches;  // guarded by watches_mutex
  const auto watch = [&](const std::string& name) {
    const ProcessId pid = decoder_pid(name);
    std::lock_guard lock(watches_mutex);
    watches.push_back({name, pid});
    return pid;
  };
  const auto mixed_while_dying = [&](ProcessId pid) {
    std::lock_guard lock(watches_mutex);
    return std::any_of(watches.begin(), watches.end(),
                       [&](const Watch& w) { return w.pid == pid && w.mixed_while_dying; });
  };

  std::atomic<bool> done{false};
  Mixer m(0);
  std::thread mixer([&] {
    while (!done.load()) {
      std::vector<Watch> dying;
      {
        std::lock_guard lock(watches_mutex);
        dying = watches;
      }
      std::erase_if(dying, [&](const Watch& w) {
        return w.pid <= 0 || decoder_pid(w.name) == w.pid || !process_running(w.pid);
      });
      m.mix_one_block(*engine_);
      for (const Watch& w : dying) {
        if (!process_running(w.pid)) continue;
        std::lock_guard lock(watches_mutex);
        for (Watch& v : watches) v.mixed_while_dying |= v.pid == w.pid;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  // A failed assertion below must still stop the mixer thread, not abort the run.
  struct StopMixer {
    std::atomic<bool>& done;
    std::thread& thread;
    ~StopMixer() {
      done = true;
      if (thread.joinable()) thread.join();
    }
  } stop_mixer{done, mixer};

  bool removal_seen = false;
  bool replacement_seen = false;
  for (int round = 0; round < 4 && !(removal_seen && replacement_seen); ++round) {
    // Removed by the mixer after a stop.
    engine_->play_track("media:v:a", "a.mp4", true, true, 1.0f, 0.0f);
    ASSERT_TRUE(wait_for_sound("media:v:a"));
    const ProcessId stopped = watch("media:v:a");
    engine_->stop_track("media:v:a", 0.0f);
    // Replaced by play_track while the mixer runs.
    engine_->play_track("music", "b.mp3", false, true, 1.0f, 0.0f);
    ASSERT_TRUE(wait_for_sound("music"));
    const ProcessId replaced = watch("music");
    engine_->play_track("music", "c.mp3", false, true, 1.0f, 0.0f);
    EXPECT_TRUE(process_gone(replaced));
    EXPECT_TRUE(process_gone(stopped));
    EXPECT_FALSE(engine_->track_position("media:v:a").has_value());
    engine_->stop_track("music", 0.0f);
    removal_seen = removal_seen || mixed_while_dying(stopped);
    replacement_seen = replacement_seen || mixed_while_dying(replaced);
  }
  EXPECT_TRUE(removal_seen) << "the mixer waited for the decoders it removed";
  EXPECT_TRUE(replacement_seen) << "the mixer waited while play_track replaced a decoder";
}
#endif

}  // namespace
}  // namespace vesperine
