// The App end to end, headless on the fake GUI, with the real engine, the real
// mixer (on a private PulseAudio server), the real FFmpeg and a real RTMP
// receiver on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_support.h"
#include "engine/operations.h"
#include "platform/net.h"
#include "support/av_marks.h"
#include "support/pulse_server.h"
#include "support/refusing_rtmp_server.h"
#include "support/rtmp_receiver.h"
#include "ui_library/media_page.h"
#include "ui_setup/quality_page.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;
using test::count_toasts;

class AppLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::probed_ffmpeg()) {
      ASSERT_FALSE(test::ffmpeg_named_by_environment())
          << test::ffmpeg_program() << " does not run (VESPERINE_TEST_FFMPEG names it; scripts/setup makes the one"
          << " of the _ffmpeg7 tests)";
      GTEST_SKIP() << "no ffmpeg";
    }
    ASSERT_TRUE(pulse.running()) << pulse.error();
    AppEnv env = test::quiet_env(dir.path());
    env.find_ffmpeg = [](std::string_view) { return test::probed_ffmpeg(); };
    env.start_sound = true;
    app = std::make_unique<App>(gui, test::fresh_args(), env);
    app->settings.record_dir = (dir.path() / "recordings").string();
  }
  void TearDown() override {
    if (!app) return;
    app->on_exit();
    while (!app->exit_finished()) {
      gui.frame(*app);
      std::this_thread::sleep_for(20ms);
    }
  }

  // Draws frames as the shell would, for a while of real time.
  void run_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      gui.frame(*app);
      std::this_thread::sleep_for(20ms);
    }
  }
  template <class Pred>
  bool run_until(Pred done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      gui.frame(*app);
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static bool phase_is(const std::shared_ptr<EncoderSession>& s, StreamPhase p) {
    return s && s->status_copy().phase == p;
  }
  // GO LIVE to the receiver with "Record automatically" on, until both sessions are Live.
  void go_live_and_record(const test::RtmpReceiver& receiver, const std::string& key) {
    app->settings.destinations = {{"custom", "Test server", receiver.server(), key, true}};
    app->settings.record_with_live = true;
    go_live(*app);
    ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
    ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
    ASSERT_TRUE(run_until(
        [&] { return phase_is(app->live_session, StreamPhase::Live) && phase_is(app->recording_session, StreamPhase::Live); },
        60s));
  }

  test::TempDir dir;
  test::PulseServer pulse;
  test::FakeGui gui;
  std::unique_ptr<App> app;
};

double duration_s(const nlohmann::json& probe) { return std::stod(probe["format"].value("duration", "0")); }

bool has_video(const nlohmann::json& probe) {
  if (!probe.contains("streams")) return false;
  for (const auto& s : probe["streams"]) {
    if (s.value("codec_type", "") == "video") return true;
  }
  return false;
}

TEST_F(AppLive, GoLiveStreamsToTheReceiverAndRecordsAlongside) {
  const std::string key = "sunday-secret-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());
  app->settings.destinations = {{"custom", "Test server", receiver.server(), key, true}};
  app->settings.record_with_live = true;

  go_live(*app);
  EXPECT_EQ(count_toasts(*app, "Going live on 1 destination", false), 1);
  ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
  // The recording follows once its folder has been made off the UI thread.
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  EXPECT_EQ(app->live_session->label, "Live on Test server");
  EXPECT_TRUE(engine_snapshot(*app->engine).is_live);
  ASSERT_TRUE(app->recording_session->file);
  const std::filesystem::path file = *app->recording_session->file;
  EXPECT_EQ(file.parent_path(), dir.path() / "recordings");
  EXPECT_EQ(file.filename().string().rfind("Service ", 0), 0u);
  EXPECT_EQ(file.extension(), ".mp4");
  EXPECT_EQ(count_toasts(*app, "Recording to " + file.string(), false), 1);

  auto live = app->live_session;
  auto rec = app->recording_session;
  ASSERT_TRUE(run_until([&] { return phase_is(live, StreamPhase::Live) && phase_is(rec, StreamPhase::Live); }, 60s));
  // Until a few seconds of the service have gone out (a busy machine takes a
  // while to start its encoders).
  ASSERT_TRUE(run_until([&] { return seconds_of(live->status_copy().out_time).value_or(0.0) >= 3.0; }, 60s));
  EXPECT_EQ(app->live_session, live);  // nothing ended by itself

  end_live(*app);
  EXPECT_FALSE(app->live_session);
  EXPECT_FALSE(app->recording_session);
  EXPECT_FALSE(engine_snapshot(*app->engine).is_live);
  EXPECT_EQ(count_toasts(*app, kSavingRecordingText, false), 1);
  EXPECT_EQ(count_toasts(*app, "The live stream has ended", false), 1);
  for (const std::string& t : test::toast_texts(*app)) EXPECT_EQ(t.find(key), std::string::npos) << t;

  // On a busy machine the recording can be saved well before the live session
  // has ended, and its toast be gone by then: it is watched for while waiting.
  bool saved_shown = false;
  ASSERT_TRUE(run_until(
      [&] {
        // An error toast when it goes on to count pictures the recording lost.
        const std::string saved = "Recording saved: " + file.string();
        const int shown = count_toasts(*app, saved, false) + count_toasts(*app, saved, true);
        EXPECT_LE(shown, 1);
        saved_shown = saved_shown || shown == 1;
        return saved_shown && phase_is(live, StreamPhase::Ended) && phase_is(rec, StreamPhase::Ended);
      },
      90s));
  EXPECT_TRUE(receiver.finish(60000));
  const nlohmann::json got = test::ffprobe_file(receiver.output());
  EXPECT_TRUE(has_video(got)) << got.dump();
  EXPECT_GT(duration_s(got), 2.0);
  const nlohmann::json recorded = test::ffprobe_file(file);
  EXPECT_TRUE(has_video(recorded)) << recorded.dump();
  EXPECT_GT(duration_s(recorded), 2.0);
}

// Pictures missing from a file: the 1/30 s slots from its first picture to
// `until_s` after it that hold none.
long missing_pictures(const std::vector<double>& times, double until_s) {
  if (times.empty()) return 0;
  long pictures = 0;
  for (double t : times) pictures += t - times.front() < until_s ? 1 : 0;
  return std::lround(until_s * 30.0) - pictures;
}

// A stretch of a service, live and recorded, with the ticker moving on both
// outputs so that every picture is a new one: every slot of the stream and of
// the file holds its picture, or the picture was counted where the operator
// sees it. VESPERINE_SERVICE_SECONDS and VESPERINE_SERVICE_1080P=1 make it a
// longer or larger measurement (docs/performance.md).
TEST_F(AppLive, EveryPictureOfTheServiceReachesTheViewersAndTheRecordingOrIsCounted) {
  const char* seconds_env = std::getenv("VESPERINE_SERVICE_SECONDS");
  const int seconds = seconds_env ? std::max(5, std::atoi(seconds_env)) : 10;
  const char* hd_env = std::getenv("VESPERINE_SERVICE_1080P");
  if (hd_env && std::string(hd_env) == "1") {
    ASSERT_TRUE(change_quality(*app, Quality::Hd1080));
  }
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const std::string key = "whole-service-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());
  engine_update(*app->engine, [](LiveState& live) { show_showable(live.ticker.show, clock_seconds()); });
  go_live_and_record(receiver, key);
  if (HasFatalFailure()) return;
  auto live = app->live_session;
  auto rec = app->recording_session;
  std::string warning;
  ASSERT_FALSE(run_until(
      [&] {
        if (app->frame.encoder_behind && warning.empty()) warning = app->frame.encoder_warning;
        return app->live_session != live;
      },
      std::chrono::seconds(seconds)))
      << "nothing ends by itself";
  const PictureLosses live_losses = live->picture_losses();
  const std::uint64_t live_lost = live_losses.lost;
  gui.frame(*app);
  const std::uint64_t shown = app->frame.live_dropped;  // what the status bar says, a frame later
  end_live(*app);
  ASSERT_TRUE(run_until([&] { return phase_is(live, StreamPhase::Ended) && phase_is(rec, StreamPhase::Ended); }, 120s));
  EXPECT_TRUE(receiver.finish(60000));
  // The recording goes on to the stop, and takes what it still has then: its
  // count is whole once it has ended.
  const PictureLosses rec_losses = rec->picture_losses();
  const std::uint64_t rec_lost = rec_losses.lost;

  const std::vector<double> stream = test::picture_times(receiver.output());
  const std::vector<double> file = test::picture_times(*rec->file);
  ASSERT_FALSE(stream.empty() || file.empty());
  // At End live what is still queued for the viewers is dropped (unsent), and
  // the picture that stands at the stop follows the last one written. An
  // FFmpeg that then finished by itself sent all it was given: the whole
  // stream is judged. One ended after its moment took what it still held with
  // it: the stream's last second is not judged, or as much as was queued, if
  // that was more (the picture at the stop may have gone out all the same).
  const std::uint64_t unsent = live->feed->unsent_at_stop.load();
  const bool cut = live->status_copy().killed;
  const double stream_s = stream.back() - stream.front() - (cut ? std::max(1.0, (unsent + 1) / 30.0) : 0.0);
  const double file_s = file.back() - file.front();
  const long stream_missing = missing_pictures(stream, stream_s);
  const long file_missing = missing_pictures(file, file_s);
  std::printf("%s, %d s: stream %ld of %ld slots (%.2f %%), %llu counted as lost (status bar: %llu), %llu unsent%s; "
              "recording %ld of %ld slots (%.2f %%), %llu counted; warning: %s\n",
              app->settings.quality == Quality::Hd1080 ? "1080p" : "720p", seconds,
              std::lround(stream_s * 30) - stream_missing, std::lround(stream_s * 30),
              100.0 * (1.0 - static_cast<double>(stream_missing) / (stream_s * 30)),
              static_cast<unsigned long long>(live_lost), static_cast<unsigned long long>(shown),
              static_cast<unsigned long long>(unsent), cut ? " (FFmpeg ended at End live)" : "",
              std::lround(file_s * 30) - file_missing, std::lround(file_s * 30),
              100.0 * (1.0 - static_cast<double>(file_missing) / (file_s * 30)),
              static_cast<unsigned long long>(rec_lost), warning.empty() ? "none" : warning.c_str());
  // However loaded the machine, no picture goes missing without being counted,
  // unless it was left out for the same picture (a tick that drew nothing new).
  EXPECT_LE(stream_missing, static_cast<long>(live_lost + live_losses.repeats + (cut ? 0 : unsent)) + 2);
  // Sound the recording lost all the same leaves the same time out of its pictures.
  const long rec_left_out = std::lround(seconds_of(rec->left_out()) * 30);
  EXPECT_LE(file_missing, static_cast<long>(rec_lost + rec_losses.repeats) + rec_left_out + 2)
      << rec_left_out << " slots left out with the sound the recording lost";
  EXPECT_GE(shown, live_lost) << "the status bar counts every picture lost";
}

// FFmpeg on one core that it shares with `busy_loops` busy loops (three: an
// encoder far slower than real time on any machine, as on an old church
// laptop). Every FFmpeg started through program() runs there until the squeeze
// ends. The core is one no other squeeze holds (a test may run two FFmpegs at
// once): two on one core would be twice as slow as the test means.
class SqueezedFfmpeg {
 public:
  SqueezedFfmpeg(const std::filesystem::path& dir, const std::filesystem::path& ffmpeg, int busy_loops = 3)
      : program_(dir / "squeezed-ffmpeg") {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    // One core is never squeezed: two squeezing tests side by side on a
    // two-core machine would otherwise busy-loop every core, and the program
    // under test would starve with its FFmpeg, which is not the slow encoder
    // these tests mean. There a squeeze waits for the one before it; under
    // ctest it never has to, as each squeezing test takes two cores or more
    // of the run's (tests/cores.cmake), and the wait is for runs by hand.
    if (cpus.size() > 1) cpus.pop_back();
    cpu_ = cpus.empty() ? 0 : cpus.front();
    // A lock file per core, let go by the kernel when the test ends however it ends.
    auto claim = [&](int cpu, int how) {
      const std::string name = "/tmp/vesperine-test-squeezed-cpu-" + std::to_string(cpu) + ".lock";
      const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0 && ::flock(fd, how) == 0) {
        cpu_ = cpu;
        lock_fd_ = fd;
        return true;
      }
      if (fd >= 0) ::close(fd);
      return false;
    };
    bool claimed = false;
    for (int cpu : cpus) {
      if ((claimed = claim(cpu, LOCK_EX | LOCK_NB))) break;
    }
    if (!claimed) {  // every core squeezed: wait for the first
      const auto waited_from = std::chrono::steady_clock::now();
      claim(cpu_, LOCK_EX);
      std::printf("waited %.1f s for another test's squeeze to end\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - waited_from).count());
    }
    test::write_file(program_, "#!/bin/sh\nexec taskset -c " + std::to_string(cpu_) + " '" + ffmpeg.string() +
                                   "' \"$@\"\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    for (int i = 0; i < busy_loops; ++i) {
      loops_.emplace_back([this] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++spin;
      });
    }
  }
  ~SqueezedFfmpeg() {
    stop_ = true;
    for (std::thread& t : loops_) t.join();
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
  int cpu_ = 0;
  int lock_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

// At End live the viewers lose what FFmpeg still held (it is given a moment,
// then ended) and what waited in the program, never what FFmpeg had put out:
// of that, what was still on its way (FFmpeg's report of its output time
// comes with its output's last packets).
constexpr double kOnItsWayS = 1.0;

TEST_F(AppLive, ASlowEncoderKeepsPictureAndSoundInStepSaysSoAndEndsOnTime) {
  // Five busy loops: the encoders have the core to themselves otherwise, and
  // FFmpeg 7 kept up with three.
  SqueezedFfmpeg squeezed(dir.path(), test::probed_ffmpeg()->path, 5);
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  // A clip whose flashes and beeps start together, on air with its sound, so
  // that picture and sound can be judged in step on what the viewers got. Its
  // players start before the squeeze: the encoder is the slow part here.
  const std::filesystem::path clip = test::make_flash_beep_clip(dir.path(), 2.0 * test::kAvMarkNumbers);
  ASSERT_FALSE(clip.empty());
  show_media_file(*app, MediaFile{clip.string(), MediaKind::Video});
  ASSERT_TRUE(run_until([&] { return app->engine->sound->get_meters().media > 0.0f; }, 60s)) << "the clip's sound";
  FfmpegInfo slow = *test::probed_ffmpeg();
  slow.path = squeezed.program();
  app->ffmpeg = slow;
  const std::string key = "slow-laptop-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());
  go_live_and_record(receiver, key);
  if (HasFatalFailure()) return;
  auto live = app->live_session;
  auto rec = app->recording_session;
  // Where in the stream time was left out: between where the stream stood
  // (its newest picture's slot, in seconds) at the look before more was left
  // out and at the look that found it.
  std::vector<std::pair<double, double>> left_out_s;
  Nanoseconds seen_left_out{0};
  double stood_s = 0.0;
  // FFmpeg's output time and what it and the program held (where the stream
  // stands less that), at the newest look from FFmpeg's first output on.
  std::optional<double> out_s, held_s;
  const auto stream_stands_s = [&] {
    std::lock_guard lock(live->pacing_mutex);
    return static_cast<double>(live->pacing.next_slot()) / kPicturesPerSecond;
  };
  const auto watch_left_out = [&] {
    const double stands_s = stream_stands_s();
    if (const Nanoseconds left = live->left_out(); left > seen_left_out) {
      seen_left_out = left;
      left_out_s.emplace_back(stood_s, stands_s);
    }
    stood_s = stands_s;
    if (live->output_started()) {
      out_s = seconds_of(live->status_copy().out_time).value_or(0.0);
      held_s = stands_s - *out_s;
    }
    return false;
  };

  // The operator is told in words, in the window, while it lasts.
  // (A loaded machine may first say that the stream is still starting.)
  ASSERT_TRUE(run_until(
      [&] {
        watch_left_out();
        return app->frame.encoder_warning.rfind(kFallingBehindStart, 0) == 0;
      },
      60s))
      << live->picture_losses().lost << " pictures lost, speed " << live->status_copy().speed;
  EXPECT_EQ(count_toasts(*app, falling_behind_text(false), true), 1) << testing::PrintToString(test::toast_texts(*app));
  // On for a while after, and until FFmpeg has put out enough of the stream
  // for its marks to be judged (10 of them, some with time left out between
  // flash and beep), however slowly it goes, and on until the viewers have
  // got a few marks that can be judged whole (or a minute and a half has
  // passed).
  constexpr double kStreamToJudgeS = 20.0;
  constexpr int kMarksSought = 3;
  const auto on_at_least_until = std::chrono::steady_clock::now() + 8s;
  // A flash and its own beep (by their numbers), however far the player put them.
  constexpr double kMatchWithinS = 2.0;
  // A mark is judged only where no time was left out around it: from the
  // earlier of its flash (as early as the picture before it) and its beep to
  // the later, and a tenth of a second either side. The wait here and the
  // judging below count by the same rule.
  const auto clear_of_left_out = [&](const test::AvPairing& p, std::size_t i) {
    const double from = p.offsets_s[i], to = from + p.gaps_s[i];
    const double flash = p.flashes_s[i];
    const double first_s = std::min(flash - p.gaps_s[i], flash + from);
    const double last_s = std::max(flash, flash + to);
    return std::none_of(left_out_s.begin(), left_out_s.end(),
                        [&](const auto& span) { return span.first < last_s + 0.1 && span.second > first_s - 0.1; });
  };
  // The marks the viewers have got so far that could be judged, read from the
  // stream as it arrives, off the loop that drives the program.
  std::future<test::AvPairing> reading;
  auto next_read = std::chrono::steady_clock::time_point{};
  int clear_so_far = 0;
  const auto clear_marks = [&](const test::AvPairing& p) {
    int clear = 0;
    for (std::size_t i = 0; i < p.offsets_s.size(); ++i) clear += p.numbers[i] >= 0 && clear_of_left_out(p, i) ? 1 : 0;
    return clear;
  };
  // One more than judged: the recording starts a moment after the stream, and
  // the stream's first mark may have no twin in it.
  run_until(
      [&] {
        watch_left_out();
        const auto now = std::chrono::steady_clock::now();
        if (now < on_at_least_until || !out_s || *out_s < kStreamToJudgeS) return false;
        if (reading.valid() && reading.wait_for(0s) == std::future_status::ready) {
          clear_so_far = clear_marks(reading.get());
          if (clear_so_far > kMarksSought) return true;
        }
        if (!reading.valid() && now >= next_read) {
          next_read = now + 3s;
          reading = std::async(std::launch::async, [file = receiver.output()] {
            return test::pair_av_marks(test::find_av_marks(file), kMatchWithinS);
          });
        }
        return false;
      },
      90s);
  if (reading.valid()) reading.wait();
  EXPECT_EQ(app->live_session, live) << "nothing ended by itself";
  // It left pictures out: the slide's repeats it skipped (no loss a viewer
  // sees), or pictures given up.
  EXPECT_GT(live->picture_losses().lost + live->picture_losses().repeats, 0u);
  EXPECT_LE(count_toasts(*app, falling_behind_text(false), true), 1) << "said once, not again every frame";

  // "End live": the viewers get nothing after a moment, however much the slow
  // encoder still held; the recording finishes its whole file.
  std::printf("live: %llu pictures lost, %llu repeats, speed %.2f; recording: %llu lost, speed %.2f\n",
              static_cast<unsigned long long>(live->picture_losses().lost),
              static_cast<unsigned long long>(live->picture_losses().repeats), live->status_copy().speed,
              static_cast<unsigned long long>(rec->picture_losses().lost), rec->status_copy().speed);
  const auto ended_at = std::chrono::steady_clock::now();
  end_live(*app);
  EXPECT_TRUE(receiver.finish(3000)) << "the live stream went on after End live";
  std::printf("the receiver saw the stream end %.2f s after End live\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - ended_at).count());
  const std::string saved = "Recording saved: " + rec->file->string();
  bool saved_shown = false;
  ASSERT_TRUE(run_until(
      [&] {
        // An error toast when it goes on to count what the squeezed recording lost.
        saved_shown = saved_shown || count_toasts(*app, saved, false) + count_toasts(*app, saved, true) == 1;
        return saved_shown && phase_is(rec, StreamPhase::Ended);
      },
      180s));
  EXPECT_FALSE(rec->status_copy().killed) << "the recording was cut short";

  // However slow the encoder, a slide's repeat goes through once in every
  // key-frame interval: the viewers' stream never goes 2 s without a picture,
  // so one who joins never waits long for a key frame. (Its last second is not
  // judged: the live queue is dropped at End live.)
  const std::vector<double> stream = test::picture_times(receiver.output());
  ASSERT_FALSE(stream.empty());
  double widest_s = 0.0, widest_at_s = 0.0;
  for (std::size_t i = 1; i < stream.size() && stream[i] <= stream.back() - 1.0; ++i) {
    if (stream[i] - stream[i - 1] > widest_s) {
      widest_s = stream[i] - stream[i - 1];
      widest_at_s = stream[i - 1];
    }
  }
  std::printf("the viewers' widest gap between pictures: %.2f s, at %.2f s\n", widest_s, widest_at_s);
  EXPECT_LT(widest_s, 2.0) << "from " << widest_at_s << " s";

  // The viewers' delay stays bounded: what the slow encoder could not take in
  // time was left out of the live stream, picture and sound alike, so the
  // program's sound never waited long enough to be given up or made silence
  // (without it, a second behind every two seconds fills the channel in
  // eight). What FFmpeg's own queues hold is counted in pictures: a squeezed
  // encoder that gets few of them holds more seconds, and that is its own.
  // At End live the viewers lose only what FFmpeg and the program held.
  const StreamStatus live_end = live->status_copy();
  const test::Spans received = test::media_spans(receiver.output());
  ASSERT_TRUE(live_end.stream_at_stop);
  // Left out after the last look: somewhere up to the stop.
  if (live->left_out() > seen_left_out) left_out_s.emplace_back(stood_s, seconds_of(*live_end.stream_at_stop));
  const std::optional<double> left_out_from_s =
      left_out_s.empty() ? std::nullopt : std::optional<double>(left_out_s.front().first);
  std::printf("live: the stream time at the stop %.2f s, %.2f s left out to stay live, from %.2f s on; FFmpeg "
              "and the program held %.2f s at the last look\n",
              seconds_of(live_end.stream_at_stop).value_or(-1.0), seconds_of(live->left_out()),
              left_out_from_s.value_or(-1.0), held_s.value_or(-1.0));
  EXPECT_EQ(live->sound_missing(), 0s) << "the live sound waited so long that some was given up or made silence";
  ASSERT_TRUE(out_s) << "FFmpeg put nothing out";
  EXPECT_GE(std::min(received.audio_s, received.video_s), *out_s - kOnItsWayS)
      << "FFmpeg had put out " << *out_s << " s at the last look before End live, and the viewers got "
      << received.video_s << " s of picture, " << received.audio_s << " s of sound";

  // The slow encoder keeps picture and sound as they came to it, before and
  // after time was left out. (Time left out may take a flash or a beep: a
  // mark alone is no shift. How far apart the clip's player itself puts them
  // is the player's, not the encoder's.)
  const test::AvMarks stream_marks = test::find_av_marks(receiver.output());
  const test::AvPairing on_air = test::pair_av_marks(stream_marks, kMatchWithinS);
  const test::AvMarks file_marks = test::find_av_marks(*rec->file);
  const test::AvPairing recorded = test::pair_av_marks(file_marks, kMatchWithinS);
  std::printf("the viewers' flashes and beeps: %s\nthe recording's: %s\n", on_air.describe().c_str(),
              recorded.describe().c_str());
  ASSERT_TRUE(stream_marks.error.empty()) << stream_marks.error;
  ASSERT_TRUE(file_marks.error.empty()) << file_marks.error;
  EXPECT_GE(recorded.pairs, 2) << "the recording holds the whole service: " << recorded.describe();
  // The clip's own player may drift on a crowded machine, picture against
  // sound, but the stream and the recording get the same pictures and the
  // same sound: each mark the viewers got is as far apart as its twin, the
  // recording's mark of the same number, within 0.2 s either way (a flash
  // given up with the pictures before it may show as late as the gap before
  // it). Unless time was left out between its flash and its beep: the player
  // puts them apart, and the stream then holds less of what came between them
  // than the recording does, picture and sound alike. A mark without a twin
  // (the recording started a moment after the stream, or a beep cut short
  // carries no number) is not judged either. A few marks are judged, as many
  // as the stretches with no time left out had room for: a squeezed FFmpeg
  // that left out 21 s of 44 left one of 13 marks whole, one that left out
  // 24.8 s of 91.5 in short spells two of 40. The test goes on until the
  // viewers have a few (or a minute and a half has passed), and every one
  // with its twin is judged: at least one, whatever the machine.
  constexpr double kTwinWithinS = 0.2;
  const auto gaps = [](const test::AvPairing& p) {
    std::string out = " (gaps before the flashes:";
    for (double g : p.gaps_s) out += " " + std::to_string(g);
    return out + ")";
  };
  int left_out_between = 0, judged = 0, without_twin = 0;
  ASSERT_EQ(on_air.flashes_s.size(), on_air.offsets_s.size()) << "every flash with its beep is a pair";
  for (std::size_t i = 0; i < on_air.offsets_s.size(); ++i) {
    const double flash = on_air.flashes_s[i];
    if (!clear_of_left_out(on_air, i)) {
      ++left_out_between;
      continue;
    }
    const test::TwinJudgement judgement = test::judge_against_twin(on_air, i, recorded, kTwinWithinS);
    if (judgement == test::TwinJudgement::NoTwin) {
      ++without_twin;
      continue;
    }
    ++judged;
    if (judgement == test::TwinJudgement::OutOfStep) {
      // Where each file's pictures stood around the mark, to tell a flash
      // placed off its slot from a beep moved.
      const auto around = [](const std::filesystem::path& file, double at_s) {
        std::string out;
        for (double t : test::picture_times(file))
          if (t > at_s - 1.0 && t < at_s + 1.0) out += " " + std::to_string(t);
        return out;
      };
      const auto twin = std::find(recorded.numbers.begin(), recorded.numbers.end(), on_air.numbers[i]);
      const double twin_flash = recorded.flashes_s[static_cast<std::size_t>(twin - recorded.numbers.begin())];
      std::printf("the viewers' pictures around %.3f s:%s\nthe recording's around %.3f s:%s\n", flash,
                  around(receiver.output(), flash).c_str(), twin_flash, around(*rec->file, twin_flash).c_str());
    }
    EXPECT_EQ(judgement, test::TwinJudgement::InStep)
        << "the viewers' mark " << on_air.numbers[i] << " at " << flash
        << " s is out of step with its twin: the viewers " << on_air.describe() << gaps(on_air) << "; the recording " << recorded.describe() << gaps(recorded);
  }
  std::printf("%d of the viewers' %zu marks judged against their twins in the recording, %d with time left out "
              "between flash and beep, %d without a twin; %d could be judged in the stream before End live\n",
              judged, on_air.offsets_s.size(), left_out_between, without_twin, clear_so_far);
  EXPECT_GE(judged, 1) << "the viewers " << on_air.describe() << "; the recording " << recorded.describe();
  // Once the stream reached a mark past where time was first left out, a pair
  // came after it: the judging above covered what followed the leaving out.
  if (left_out_from_s && std::min(received.audio_s, received.video_s) > *left_out_from_s + 3.0) {
    const auto after = std::find_if(on_air.flashes_s.begin(), on_air.flashes_s.end(),
                                    [&](double t) { return t > *left_out_from_s; });
    EXPECT_TRUE(after != on_air.flashes_s.end()) << "no flash and beep after " << *left_out_from_s << " s: "
                                                 << on_air.describe();
  }

  // Pictures given up leave gaps, never a shift: picture and sound last as long
  // as each other, in the stream and in the file.
  for (const std::filesystem::path& file : {receiver.output(), *rec->file}) {
    const test::Spans spans = test::media_spans(file);
    std::printf("%s: video %.2f s, sound %.2f s\n", file.filename().string().c_str(), spans.video_s, spans.audio_s);
    // The recording holds the whole service; of the stream, a FFmpeg barely
    // moving on a crowded machine may have got little out before End live.
    EXPECT_GT(spans.video_s, file == receiver.output() ? 0.0 : 5.0) << file << test::ffprobe_file(file).dump();
    // A live FFmpeg that could not finish in its moment at End live was ended
    // wherever its picture and sound stood in its queues: the marks above
    // judge the shift there.
    if (file == receiver.output() && live_end.killed) continue;
    EXPECT_NEAR(spans.video_s, spans.audio_s, 1.0) << file;
  }
}

// The only destination answers its connection 3 s late (a far server, a slow
// handshake) while a moving picture is on air: FFmpeg has put out nothing
// yet, so what waits meanwhile is the start's. The operator is never told to
// check the address of a destination that then takes the stream, nor that the
// computer cannot keep up, and the stream goes on.
TEST_F(AppLive, ADestinationSlowToAnswerAtTheStartIsTheStartNeverAHold) {
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const std::string key = "slow-answer-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());
  app->settings.destinations = {{"custom", "Far server", receiver.server(), key, true}};
  app->settings.record_with_live = false;
  engine_update(*app->engine, [](LiveState& live) { show_showable(live.ticker.show, clock_seconds()); });
  receiver.stop_reading(true);  // the connection is taken, the handshake not answered
  go_live(*app);
  ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
  auto live = app->live_session;
  std::set<std::string> warnings;           // all that was said
  std::set<std::string> before_output;      // said before FFmpeg's first output
  bool output = false;
  const auto look = [&] {
    if (!app->frame.encoder_behind) return;
    warnings.insert(app->frame.encoder_warning);
    if (!output) before_output.insert(app->frame.encoder_warning);
  };
  run_until([&] { look(); return false; }, 3s);
  receiver.stop_reading(false);
  ASSERT_TRUE(run_until(
      [&] {
        look();
        output = seconds_of(live->status_copy().out_time).value_or(0.0) > 0.0;
        return output;
      },
      60s))
      << "no output";
  const PictureLosses at_first_output = live->picture_losses();
  // Long enough for the watch's window to pass over the start and its backlog.
  run_until([&] { look(); return app->live_session != live; }, 10s);
  EXPECT_EQ(app->live_session, live) << "nothing ended by itself";
  const PictureLosses losses = live->picture_losses();
  std::printf("%llu lost by the first output (%llu the start's, %llu held); %llu lost in all (%llu the start's, %llu "
              "held, %llu the computer's)\n",
              static_cast<unsigned long long>(at_first_output.lost),
              static_cast<unsigned long long>(at_first_output.starting),
              static_cast<unsigned long long>(at_first_output.held), static_cast<unsigned long long>(losses.lost),
              static_cast<unsigned long long>(losses.starting), static_cast<unsigned long long>(losses.held),
              static_cast<unsigned long long>(losses.computer()));
  for (const std::string& w : warnings) std::printf("said: %s\n", w.c_str());
  EXPECT_EQ(at_first_output.held, 0u) << "nothing before the first output is a hold";
  EXPECT_EQ(at_first_output.computer_behind(), 0u);
  // Nothing is a hold, on any machine. A crowded machine may fall behind once
  // the stream is under way, but the start is never put on the computer
  // (unless the program itself stalled again and again meanwhile, which is
  // the computer's, start or not).
  for (const std::string& w : warnings) EXPECT_EQ(w.find("had to wait"), std::string::npos) << w;
  if (at_first_output.stalls < kLostToWarn) {
    for (const std::string& w : before_output) EXPECT_EQ(w.rfind(kFallingBehindStart, 0), std::string::npos) << w;
  }
  for (const std::string& t : test::toast_texts(*app)) EXPECT_EQ(t.find("had to wait"), std::string::npos) << t;
  // What waited while the far server answered is the start's: a stream that
  // kept up once under way is never said to leave time out to stay live.
  std::printf("left out to stay live: %.2f s in all, %.2f s after the start\n", seconds_of(live->left_out()),
              app->frame.live_left_out_s);
  if (losses.computer() == 0) {
    EXPECT_EQ(app->frame.live_left_out_s, 0.0);
  }
  end_live(*app);
  ASSERT_TRUE(run_until([&] { return phase_is(live, StreamPhase::Ended); }, 60s));
  EXPECT_TRUE(receiver.finish(20000));
  EXPECT_FALSE(test::picture_times(receiver.output()).empty()) << "the far server took the stream";
}

// Busy loops beside the squeezed FFmpeg when its start is to be slow: its
// first output then comes some 20 s after GO LIVE, past the time a slow
// destination would be named.
constexpr int kStartSqueezeLoops = 11;

// Whether a long start is put on a destination, and what was said before
// FFmpeg's first output.
struct StartSaid {
  std::set<std::string> warnings;
  double first_output_s = -1.0;  // after GO LIVE
  double first_report_s = -1.0;
  double first_read_s = -1.0;  // FFmpeg read a picture (the second written)
};

// A slow computer's FFmpeg takes long over its first seconds while the
// destination answers at once: the window says the stream is still
// starting, never that a destination is slow. One whose destination takes
// the connection and does not answer it is said to wait on a destination.
TEST_F(AppLive, ADestinationIsSaidSlowToAnswerOnlyWhenFfmpegWaitsOnOne) {
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const std::string slow = "The stream is still starting: a destination is slow to answer";
  const std::string key = "long-start-key";
  app->settings.record_with_live = false;
  engine_update(*app->engine, [](LiveState& live) { show_showable(live.ticker.show, clock_seconds()); });
  // Watches from GO LIVE until FFmpeg's first output, or until `done`.
  const auto watch_start = [&](const std::function<bool(const StartSaid&)>& done) {
    StartSaid said;
    const auto live = app->live_session;
    const auto began = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    run_until(
        [&] {
          if (app->frame.encoder_behind) said.warnings.insert(app->frame.encoder_warning);
          const StreamStatus st = live->status_copy();
          if (said.first_report_s < 0 && st.reported_at) said.first_report_s = since();
          if (said.first_read_s < 0 && live->feed->written.load() > 1) said.first_read_s = since();
          if (live->output_started()) said.first_output_s = since();
          return said.first_output_s >= 0 || done(said);
        },
        180s);
    for (const std::string& w : said.warnings) std::printf("said: %s\n", w.c_str());
    std::printf("first picture read %.1f s, first report %.1f s, first output %.1f s after GO LIVE\n",
                said.first_read_s, said.first_report_s, said.first_output_s);
    return said;
  };
  {
    SqueezedFfmpeg squeezed(dir.path(), test::probed_ffmpeg()->path, kStartSqueezeLoops);
    FfmpegInfo slow_ffmpeg = *test::probed_ffmpeg();
    slow_ffmpeg.path = squeezed.program();
    app->ffmpeg = slow_ffmpeg;
    test::RtmpReceiver receiver(dir.path() / "squeezed.flv", key);
    ASSERT_TRUE(receiver.listening());
    app->settings.destinations = {{"custom", "Near server", receiver.server(), key, true}};
    go_live(*app);
    ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
    const StartSaid said = watch_start([](const StartSaid&) { return false; });
    EXPECT_GE(said.first_output_s, 0.0) << "no output";
    EXPECT_EQ(said.warnings.count(slow), 0u);
    EXPECT_EQ(count_toasts(*app, slow, false), 0);
    end_live(*app);
    EXPECT_TRUE(receiver.finish(20000));
    ASSERT_TRUE(run_until([&] { return !app->live_session; }, 60s));
  }
  app->ffmpeg = *test::probed_ffmpeg();
  app->toasts.clear();
  test::RtmpReceiver receiver(dir.path() / "hanging.flv", key);
  ASSERT_TRUE(receiver.listening());
  app->settings.destinations = {{"custom", "Far server", receiver.server(), key, true}};
  receiver.stop_reading(true);  // the connection is taken, the handshake not answered
  go_live(*app);
  ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
  const auto live = app->live_session;
  const StartSaid said = watch_start([&](const StartSaid& s) { return s.warnings.count(slow) > 0; });
  EXPECT_EQ(said.warnings.count(slow), 1u);
  EXPECT_EQ(count_toasts(*app, slow, false), 1);
  // Answered at last, the stream goes on.
  receiver.stop_reading(false);
  EXPECT_TRUE(run_until([&] { return live->output_started(); }, 60s)) << "no output";
  end_live(*app);
  EXPECT_TRUE(receiver.finish(20000));
}

// How a destination turns the stream away at GO LIVE, as a new user meets it.
enum class Refuser { NothingListens, ServerRefusesTheKey, AlreadyPublishing, ApplicationNotServed };
struct RefusalCase {
  const char* what;
  Refuser refuser;
  const char* said;     // after "The live stream could not start: the server of Custom (RTMP) "
  const char* ffmpegs;  // what FFmpeg's own line says
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }
class AppLiveRefused : public AppLive, public ::testing::WithParamInterface<RefusalCase> {};

// A mistyped server (nothing listens there), a stream key the server does
// not know, a key already publishing there or an application the server does
// not serve: the stream never started, and the red message says so, with what
// the server answered, in its own words where it gave them; only a refusal of
// the key sends the operator to paste the key again. FFmpeg's own words, which
// it points to, are on the Quality page once the session is gone, until the
// next GO LIVE.
TEST_P(AppLiveRefused, ADestinationThatRefusesAtGoLiveIsSaidNeverToHaveStarted) {
  const RefusalCase c = GetParam();
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const HeldLoopbackPort held;  // bound and never listening for the whole test: a connection there is refused
  ASSERT_TRUE(held.valid());
  const std::string description = c.refuser == Refuser::ServerRefusesTheKey  ? "Invalid stream key"
                                  : c.refuser == Refuser::AlreadyPublishing ? "Already publishing"
                                                                            : "Connection rejected: no such application";
  test::RefusingRtmpServer refusing(description, c.refuser == Refuser::ApplicationNotServed ? test::RefuseAt::Connect
                                                                                            : test::RefuseAt::Publish);
  ASSERT_TRUE(refusing.listening());
  const std::string key = "not-this-key-4711";
  const std::string server = c.refuser == Refuser::NothingListens
                                 ? "rtmp://127.0.0.1:" + std::to_string(held.port()) + "/live"
                                 : refusing.server();
  app->settings.destinations = {{"custom", "Custom (RTMP)", server, key, true}};
  app->settings.record_with_live = false;
  app->setup_open = true;
  app->setup_page = SetupPage::Quality;
  const std::string said = std::string("The live stream could not start: the server of Custom (RTMP) ") + c.said +
                           " (FFmpeg's own words are under \"Live encoder messages\")";
  const auto drawn = [&](const std::function<bool(const std::string&)>& is) {
    return std::any_of(gui.probe.items.begin(), gui.probe.items.end(),
                       [&](const ProbedItem& item) { return is(item.label); });
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    app->toasts.clear();
    go_live(*app);
    ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
    EXPECT_FALSE(app->last_live_status) << "GO LIVE puts the last stream's messages away";
    ASSERT_TRUE(run_until([&] { return !app->live_session; }, 60s)) << "the refused stream never ended";
    const std::vector<std::string> toasts = test::toast_texts(*app);
    EXPECT_EQ(count_toasts(*app, said, true), 1) << testing::PrintToString(toasts);
    EXPECT_EQ(count_toasts(*app, "The live stream stopped", true), 0) << testing::PrintToString(toasts);
    gui.frame(*app);
    EXPECT_TRUE(drawn([](const std::string& l) { return l == kLastLiveMessagesText; }));
    EXPECT_TRUE(drawn([&](const std::string& l) { return l.find(c.ffmpegs) != std::string::npos; }))
        << "FFmpeg's own line is under \"Live encoder messages\"";
    EXPECT_FALSE(drawn([&](const std::string& l) { return l.find(key) != std::string::npos; }));
    for (const std::string& t : toasts) EXPECT_EQ(t.find(key), std::string::npos) << t;
  }
  if (c.refuser == Refuser::ApplicationNotServed) {
    EXPECT_EQ(refusing.rejected_connections(), 2u) << "the server was asked, and rejected it";
  } else if (c.refuser != Refuser::NothingListens) {
    EXPECT_EQ(refusing.refused_keys(), (std::vector<std::string>{key, key})) << "the server was asked, and refused";
  }
}

INSTANTIATE_TEST_SUITE_P(
    AtGoLive, AppLiveRefused,
    ::testing::Values(RefusalCase{"NothingListens", Refuser::NothingListens,
                                  "refused the connection. Check its server address in Stream setup, and the "
                                  "internet connection",
                                  "Connection refused"},
                      RefusalCase{"ServerRefusesTheKey", Refuser::ServerRefusesTheKey,
                                  "refused the stream key, saying \"Invalid stream key\". Paste its stream key again "
                                  "in Stream setup, and check its server address",
                                  "Server error: Invalid stream key"},
                      RefusalCase{"AlreadyPublishing", Refuser::AlreadyPublishing,
                                  "refused the stream, saying \"Already publishing\". Check its server address and "
                                  "stream key in Stream setup",
                                  "Server error: Already publishing"},
                      RefusalCase{"ApplicationNotServed", Refuser::ApplicationNotServed,
                                  "refused the stream, saying \"Connection rejected: no such application\". Check its "
                                  "server address and stream key in Stream setup",
                                  "Server error: Connection rejected: no such application"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

// No FFmpeg these tests start finds an NVIDIA card, also on a computer with
// one. Set once, before any test starts a thread: changing the environment
// while other threads may read it can crash them. The other tests encode with
// libx264, which no card changes.
class NoNvidiaCard : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("CUDA_VISIBLE_DEVICES", "-1", 1); }
};
[[maybe_unused]] ::testing::Environment* const kNoNvidiaCard = ::testing::AddGlobalTestEnvironment(new NoNvidiaCard);

// "Quality & FFmpeg" offers what FFmpeg was built with, "NVIDIA graphics card"
// among it on a computer without one. GO LIVE to a receiver that listens: the
// encoder cannot open, and the red message says so, by the name the operator
// chose it by, and where to choose another; never that the destination did
// not take it. A recording says the same.
TEST_F(AppLive, AnEncoderThatCannotOpenIsSaidAsTheEncoderNeverTheDestination) {
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const std::vector<std::string>& built = app->ffmpeg->encoders;
  ASSERT_NE(std::find(built.begin(), built.end(), "h264_nvenc"), built.end())
      << "this FFmpeg offers no NVIDIA encoder: " << testing::PrintToString(built);
  // A computer with the card does not find it either (NoNvidiaCard).
  test::RtmpReceiver receiver(dir.path() / "never.flv", "the-key-4711");
  ASSERT_TRUE(receiver.listening());
  app->settings.encoder = "h264_nvenc";
  app->settings.destinations = {{"custom", "Custom (RTMP)", receiver.server(), "the-key-4711", true}};
  app->settings.record_with_live = false;
  go_live(*app);
  ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
  ASSERT_TRUE(run_until([&] { return !app->live_session; }, 60s)) << "the stream that cannot encode never ended";
  const std::vector<std::string> toasts = test::toast_texts(*app);
  EXPECT_EQ(count_toasts(*app,
                         "The live stream could not start: the encoder \"NVIDIA graphics card\" could not be opened "
                         "on this computer. Choose another encoder in Stream setup, under \"Quality & FFmpeg\" "
                         "(FFmpeg's own words are under \"Live encoder messages\")",
                         true),
            1)
      << testing::PrintToString(toasts) << "\n"
      << testing::PrintToString(app->last_live_status ? app->last_live_status->log : std::deque<std::string>{});
  for (const std::string& t : toasts) EXPECT_EQ(t.find("Custom (RTMP)"), std::string::npos) << t;

  // A recording started with it says the same of it.
  app->toasts.clear();
  start_recording(*app);
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  const std::string nothing_recorded =
      "Nothing could be recorded: the encoder \"NVIDIA graphics card\" could not be opened on this computer. Choose "
      "another encoder in Stream setup, under \"Quality & FFmpeg\"";
  EXPECT_TRUE(run_until([&] { return count_toasts(*app, nothing_recorded, true) == 1; }, 60s))
      << testing::PrintToString(test::toast_texts(*app));
}

TEST_F(AppLive, RecordingIsSaidToBeSavedOnlyOnceItsFileIsComplete) {
  start_recording(*app);
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  const std::shared_ptr<EncoderSession> rec = app->recording_session;
  ASSERT_TRUE(rec->file);
  ASSERT_TRUE(run_until([&] { return rec->status_copy().frames >= 60; }, 60s));

  stop_recording(*app);
  EXPECT_FALSE(app->recording_session);
  EXPECT_EQ(count_toasts(*app, kSavingRecordingText, false), 1);
  const std::string saved = "Recording saved: " + rec->file->string();
  EXPECT_EQ(count_toasts(*app, saved, false), 0);

  // Until the toast comes, the status bar says the file is being saved; when it
  // comes, FFmpeg has exited and the file holds every picture it was handed.
  bool said_saving_meanwhile = true;
  ASSERT_TRUE(run_until(
      [&] {
        // An error toast when it goes on to count pictures a loaded machine lost.
        const bool said = count_toasts(*app, saved, false) + count_toasts(*app, saved, true) == 1;
        if (!said && !app->frame.saving_recording) said_saving_meanwhile = false;
        return said;
      },
      90s));
  EXPECT_TRUE(said_saving_meanwhile);
  EXPECT_FALSE(app->frame.saving_recording);
  {
    std::lock_guard lock(rec->process->mutex);
    EXPECT_FALSE(rec->process->process) << "FFmpeg is still running";
  }
  const nlohmann::json recorded = test::ffprobe_file(*rec->file);
  ASSERT_TRUE(has_video(recorded)) << recorded.dump();
  std::uint64_t handed_over = 0;
  {
    std::lock_guard lock(rec->pacing_mutex);
    handed_over = rec->feed->written.load();
  }
  EXPECT_GE(handed_over, 60u);
  for (const auto& s : recorded["streams"]) {
    if (s.value("codec_type", "") == "video") {
      EXPECT_NEAR(std::stod(s.value("nb_read_packets", "0")), static_cast<double>(handed_over), 2.0);
    }
  }
  EXPECT_GE(duration_s(recorded), handed_over / 30.0 - 0.1);
}

// A recording whose FFmpeg fails while it finishes the file after STOP is
// never said to be saved: it crashed (a signal), or the disk filled up as it
// wrote the file's end. The operator reads that it failed, why, and how much
// the file holds, as an error; the pictures that never reached that FFmpeg
// are not put on the computer. A case that could not bring its failure about
// says so as a skip, never as a pass.
// A file system of its own, unmounted at the end (mounting needs root, as CI
// has), that a test can fill to its last byte.
struct SmallDisk {
  explicit SmallDisk(std::filesystem::path folder) : at(std::move(folder)) {
    std::filesystem::create_directories(at);
    if (::geteuid() != 0) return;
    SpawnResult r = spawn_process({"mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", at.string()}, {});
    mounted = r.ok() && r.process->wait().success();
  }
  ~SmallDisk() {
    if (!mounted) return;
    SpawnResult r = spawn_process({"umount", "-l", at.string()}, {});
    if (r.ok()) r.process->wait();
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool fill() const {
    std::FILE* f = std::fopen((at / "filler").string().c_str(), "wb");
    if (!f) return false;
    const std::vector<char> block(64 * 1024, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    for (int i = 0; i < 4096 && std::fwrite(block.data(), 1, 1, f) == 1 && std::fflush(f) == 0; ++i) {
    }
    std::fclose(f);
    return true;
  }
  void empty() const { std::filesystem::remove(at / "filler"); }

  std::filesystem::path at;
  bool mounted = false;
};

enum class Fail { Crash, FullDisk };
class AppLiveFails : public AppLive, public ::testing::WithParamInterface<Fail> {};

TEST_P(AppLiveFails, ARecordingWhoseFfmpegFailsWhileItFinishesIsNeverSaidToBeSaved) {
  const Fail fail = GetParam();
  // Filled at the stop.
  std::optional<SmallDisk> disk;
  if (fail == Fail::FullDisk) disk.emplace(dir.path() / "small-disk");
  if (fail == Fail::FullDisk && !disk->mounted) {
    GTEST_SKIP() << "the full disk was not tried: no small file system could be mounted (it needs root)";
  }
  // A full disk is tried again when FFmpeg found room for the file's end all
  // the same (a still picture's last pictures and the index can fit in what
  // the file's own last page has left): that file is whole, and is saved.
  bool failed_seen = false;
  for (int attempt = 0; attempt < (fail == Fail::FullDisk ? 3 : 1); ++attempt) {
    const char* what = fail == Fail::Crash ? "crash" : "full disk";
    if (fail == Fail::FullDisk) disk->empty();
    app->toasts.clear();
    app->settings.record_dir = (fail == Fail::FullDisk ? disk->at : dir.path() / "recordings").string();
    start_recording(*app);
    ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
    const std::shared_ptr<EncoderSession> rec = app->recording_session;
    ASSERT_TRUE(run_until([&] { return rec->status_copy().frames >= 60; }, 60s)) << what;

    pid_t pid = 0;
    {
      std::lock_guard lock(rec->process->mutex);
      ASSERT_TRUE(rec->process->process && !rec->process->process->try_wait()) << what << ": FFmpeg ended early";
      pid = static_cast<pid_t>(rec->process->process->pid());
    }
    // The disk fills as FFmpeg finishes: it is held still meanwhile, or on a
    // loaded machine the test's own writing could come after the file's end.
    if (fail == Fail::FullDisk) ::kill(pid, SIGSTOP);
    stop_recording(*app);
    if (fail == Fail::Crash) {
      ::kill(pid, SIGSEGV);
    } else {
      const bool filled = disk->fill();
      ::kill(pid, SIGCONT);
      ASSERT_TRUE(filled);
    }
    const std::string failed = "The recording failed while it was being finished: ";
    std::string said;
    std::set<std::string> seen;  // every toast, as it showed
    // An FFmpeg stuck on the full disk is ended after a minute of doing nothing.
    ASSERT_TRUE(run_until(
        [&] {
          for (const Toast& t : app->toasts) {
            seen.insert(t.text);
            if (t.text.rfind(failed, 0) == 0 && t.error) said = t.text;
            if (fail == Fail::FullDisk && t.text.rfind("Recording saved", 0) == 0) said = t.text;
          }
          return !said.empty();
        },
        std::chrono::duration_cast<std::chrono::seconds>(kRecordingQuiet + 60s)))
        << what << ": " << testing::PrintToString(seen);
    std::printf("%s: %s\n", what, said.c_str());
    if (said.rfind("Recording saved", 0) == 0) {
      // Only ever said of a whole file: one that reads to its end.
      ASSERT_TRUE(rec->status_copy().stream_at_stop);
      const nlohmann::json saved = test::ffprobe_file(*rec->file);
      EXPECT_TRUE(has_video(saved)) << said;
      EXPECT_GE(duration_s(saved), seconds_of(*rec->status_copy().stream_at_stop) - 0.5) << said;
      continue;
    }
    for (const std::string& text : seen) {
      EXPECT_EQ(text.find("Recording saved"), std::string::npos) << what << ": " << text;
      EXPECT_EQ(text.find("could not keep up"), std::string::npos) << what << ": " << text;
    }
    EXPECT_NE(said.find(rec->file->string() + " holds "), std::string::npos) << said;
    if (fail == Fail::FullDisk) {
      EXPECT_NE(said.find("the disk it is saved on is full"), std::string::npos) << said;
    }
    if (fail == Fail::Crash) {
      EXPECT_NE(said.find("FFmpeg stopped unexpectedly"), std::string::npos) << said;
    }
    EXPECT_TRUE(std::filesystem::exists(*rec->file)) << "what it holds is kept";
    failed_seen = true;
    break;
  }
  if (!failed_seen) {
    GTEST_SKIP() << "FFmpeg found room for every file's end: the full disk was never tried (each file said saved "
                    "read whole)";
  }
}

INSTANTIATE_TEST_SUITE_P(Finishing, AppLiveFails, ::testing::Values(Fail::Crash, Fail::FullDisk),
                         [](const ::testing::TestParamInfo<Fail>& info) {
                           return std::string(info.param == Fail::Crash ? "Crash" : "FullDisk");
                         });

// RECORD on a disk that is already full: FFmpeg cannot write even the file's
// start. The operator reads that nothing could be recorded and why, once, and
// no empty file is left behind for a file that holds nothing.
TEST_F(AppLive, RecordingOnADiskAlreadyFullSaysNothingCouldBeRecordedAndLeavesNoFile) {
  SmallDisk disk(dir.path() / "small-disk");
  if (!disk.mounted) GTEST_SKIP() << "no small file system could be mounted (it needs root)";
  ASSERT_TRUE(disk.fill());
  app->settings.record_dir = disk.at.string();
  start_recording(*app);
  const std::string nothing =
      "Nothing could be recorded: the disk it is saved on is full. Make room on it before the next recording";
  std::set<std::string> seen;
  ASSERT_TRUE(run_until(
      [&] {
        for (const Toast& t : app->toasts) seen.insert(t.text);
        return count_toasts(*app, nothing, true) == 1 && !app->recording_session && app->saving_recordings.empty();
      },
      120s))
      << testing::PrintToString(seen);
  for (const std::string& text : seen) {
    EXPECT_EQ(text.find("holds no picture"), std::string::npos) << text;
    EXPECT_EQ(text.find("Recording saved"), std::string::npos) << text;
    EXPECT_EQ(text.find("Recording stopped"), std::string::npos) << "said once: " << text;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.at)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"}) << "the empty recording is not left behind";
}

// Quitting while a recording's FFmpeg is stuck (held still): its watcher ends
// it for doing nothing, and the kill ends the hand-over of what it had yet to
// take at once, before the watcher has said how FFmpeg ended. The watcher is
// held in that gap a while, and the program asks whether it may go every
// millisecond across it: it goes only after the closing screen has said the
// recording was cut short, what the file holds and where, and never says last
// that FFmpeg goes on finishing a file it no longer can.
TEST_F(AppLive, QuittingWhileAStuckRecordingIsEndedSaysItWasCutShortBeforeItGoes) {
  start_recording(*app);
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  const std::shared_ptr<EncoderSession> rec = app->recording_session;
  ASSERT_TRUE(run_until([&] { return rec->status_copy().frames >= 60; }, 60s));
  // Ended after 15 s of nothing rather than a minute: still past the 10 s
  // after which the program goes as soon as nothing is being handed over.
  rec->recording_quiet = 15s;
  constexpr double kHandOverWaitS = 10.0;
  // The watcher waits here after the kill until the test lets it go (or
  // 30 s have passed, so a failed test never leaves it waiting).
  struct Hold {
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
  };
  const auto hold = std::make_shared<Hold>();
  rec->watcher_after_kill = [hold] {
    hold->held.store(true);
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!hold->released.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  };
  const struct Release {
    std::shared_ptr<Hold> hold;
    ~Release() { hold->released.store(true); }
  } release{hold};
  pid_t pid = 0;
  {
    std::lock_guard lock(rec->process->mutex);
    ASSERT_TRUE(rec->process->process && !rec->process->process->try_wait()) << "FFmpeg ended early";
    pid = static_cast<pid_t>(rec->process->process->pid());
  }
  // Held still a while before the quit, so that it has pictures and sound
  // still to take when it is ended, as one stuck behind would.
  ::kill(pid, SIGSTOP);
  run_for(3s);
  app->on_exit();
  const double exit_at = clock_seconds();

  const std::string cut = "The recording was cut short: FFmpeg stopped working while it finished the file. " +
                          rec->file->string() + " holds about ";
  const std::string on_its_own = "FFmpeg then goes on";
  bool handing_over_past_wait = false;  // the hand-over alone held the program when the kill came
  std::optional<double> gap_at;         // when the watcher was first seen held with the hand-over ended
  bool told = false;
  std::vector<std::string> last_screen;
  bool finished = false;
  const auto give_up = std::chrono::steady_clock::now() + 180s;
  auto next_frame = std::chrono::steady_clock::now();
  while (!finished && std::chrono::steady_clock::now() < give_up) {
    const bool handing_over = rec->feed->handing_over.load() || rec->sound->handing_over.load();
    const bool held = hold->held.load();
    finished = app->exit_finished();
    if (handing_over && !held && clock_seconds() - exit_at > kHandOverWaitS + 0.5) handing_over_past_wait = true;
    if (held && !handing_over && !gap_at) gap_at = clock_seconds();
    // Half a second of asking in the gap, then the watcher goes on.
    if (gap_at && clock_seconds() - *gap_at > 0.5) hold->released.store(true);
    if (!finished && std::chrono::steady_clock::now() >= next_frame) {
      gui.frame(*app);
      last_screen = gui.probe.labels();
      for (const std::string& line : last_screen) told = told || line.find(cut) != std::string::npos;
      next_frame = std::chrono::steady_clock::now() + 16ms;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(finished) << "the program never went: " << testing::PrintToString(last_screen);
  EXPECT_TRUE(handing_over_past_wait) << "FFmpeg took everything before it was ended: the hand-over never held the "
                                         "program, and its end was never raced";
  EXPECT_TRUE(gap_at) << "the hand-over was never seen ended while the watcher was held after the kill";
  const StreamStatus st = rec->status_copy();
  EXPECT_TRUE(st.killed);
  EXPECT_NE(st.phase, StreamPhase::Stopping) << "the program went before FFmpeg's end was known";
  EXPECT_TRUE(told) << testing::PrintToString(last_screen);
  for (const std::string& line : last_screen) {
    EXPECT_EQ(line.find(on_its_own), std::string::npos) << testing::PrintToString(last_screen);
  }
  EXPECT_TRUE(std::filesystem::exists(*rec->file)) << "what it holds is kept";
}

// Where the beeps of a sound begin, in seconds from its first sample (48 kHz,
// one channel): loud after at least half a second of quiet. A beep already
// sounding in the first half-second is none: it may have begun before the
// sound did.
std::vector<double> beep_onsets(const std::vector<float>& samples) {
  std::vector<double> onsets;
  std::size_t last_loud = 0;  // the start counts as loud
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) < 0.2f) continue;
    if (i - last_loud > 24000) onsets.push_back(static_cast<double>(i) / 48000.0);
    last_loud = i;
  }
  return onsets;
}

// The same, of a recording's sound.
std::vector<double> beep_onsets(const std::filesystem::path& file) {
  const RunResult r = run_with_timeout({test::probed_ffmpeg()->path.string(), "-v", "error", "-i", file.string(),
                                        "-map", "0:a", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"},
                                       true, false, 120000);
  std::vector<float> samples(r.out.size() / 4);
  if (!samples.empty()) std::memcpy(samples.data(), r.out.data(), samples.size() * 4);
  return beep_onsets(samples);
}

// FFmpeg's major version, from its "-version" line ("ffmpeg version 7.1.1 ..."); 0 when unread.
int ffmpeg_major(const FfmpegInfo& info) {
  const std::string key = "version ";
  const std::size_t at = info.version.find(key);
  if (at == std::string::npos) return 0;
  std::size_t digits = at + key.size();
  while (digits < info.version.size() && !std::isdigit(static_cast<unsigned char>(info.version[digits]))) ++digits;
  return std::atoi(info.version.c_str() + digits);
}

// A recording's FFmpeg on one core, held entirely still from the start until
// its sound has gone into the spool's file, then 450 ms of every 500 ms until
// 5 s after STOP, far slower than the service, on a still slide: the file
// still holds every moment of sound, the very sound the mixer made (its beeps
// where the mixer put them, none gone, none silenced, none added or moved),
// as long as its pictures, and STOP hands all of it over. FFmpeg 7 reads
// sound only as far as its pictures have got, and a still slide's repeats are
// skipped, so the wait stays in the program; 5.1 reads ahead. The spool keeps
// only a second in memory here, so that the sound runs through its file,
// which STOP drains and which is removed once drained.
TEST_F(AppLive, ARecordingWhoseFfmpegIsHeldStillKeepsAllItsSoundInStep) {
  constexpr auto kRecordFor = 45s;
  constexpr auto kHeldAfterStop = 5s;
  constexpr std::size_t kMemoryBlocks = 100;  // a second of sound
  // Picture and sound end together at the stop, but for what each is coded
  // in: the last picture's own slot, the sound's last coded frame (1024
  // samples) and a mixer block: within three picture slots. ffprobe gives
  // times to the microsecond.
  constexpr double kEndsApartS = 3.0 / kPicturesPerSecond;
  constexpr double kReadToS = 1e-6;
  app->recording_spool_memory_blocks = kMemoryBlocks;
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  SqueezedFfmpeg pinned(dir.path(), test::probed_ffmpeg()->path, 0);
  FfmpegInfo one_core = *test::probed_ffmpeg();
  one_core.path = pinned.program();
  app->ffmpeg = one_core;
  // A beep (0.1 s) in every 2 s, up to 0.6 s into it by a sine of its
  // number: beeps 1.4 s to 2.6 s apart, in no repeating pattern, so that
  // sound lost or repeated anywhere leaves the beeps after it where the mixer
  // made none, and the recording fits the mixer's sound at one place only.
  const auto beeps = dir.path() / "beeps.wav";
  const RunResult made = run_with_timeout(
      {test::probed_ffmpeg()->path.string(), "-v", "error", "-f", "lavfi", "-i",
       "aevalsrc=if(between(t-2*floor(t/2)-0.3*(1+sin(1.7*floor(t/2)))\\,0\\,0.1)\\,0.8*sin(2*PI*1000*t)\\,0)"
       ":s=48000:d=150",
       beeps.string()},
      false, true, 120000);
  ASSERT_TRUE(made.success()) << made.err;
  // The beeps alone: the test server's microphone gives a tone of its own.
  app->engine->sound->update_controls([](Controls& c) { c.mic_on = false; });
  app->engine->sound->play_track("beeps", beeps.string(), false, false, 1.0f, 0.01f);
  ASSERT_TRUE(run_until([&] { return app->engine->sound->get_meters().music > 0.0f; }, 60s));

  // What the mixer makes, taken beside the recording: on a crowded machine the
  // beeps' own decoder falls behind now and then and the mixer plays on
  // without them, so the beeps need not lie where the file has them; the
  // recording must hold them where the mixer put them.
  constexpr std::uint64_t kTapId = ~std::uint64_t{0};
  AudioSinkEnds tap = make_audio_sink(kTapId);
  tap.sink.running->store(true);
  std::vector<SoundBlock> mixed_blocks;
  std::thread taker([&, blocks = std::move(tap.blocks)]() mutable {
    while (auto block = blocks.recv()) mixed_blocks.push_back(std::move(*block));
  });
  const auto tap_lost = tap.sink.lost_blocks, tap_silenced = tap.sink.silenced_blocks;
  app->engine->sound->add_audio_sink(std::move(tap.sink));
  const struct Untap {
    AudioEngine& engine;
    std::thread& t;
    ~Untap() {
      engine.remove_audio_sink(kTapId);
      if (t.joinable()) t.join();
    }
  } untap{*app->engine->sound, taker};

  start_recording(*app);
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  const std::shared_ptr<EncoderSession> rec = app->recording_session;
  ASSERT_TRUE(run_until([&] { return phase_is(rec, StreamPhase::Live); }, 60s));
  pid_t pid = 0;
  {
    std::lock_guard lock(rec->process->mutex);
    ASSERT_TRUE(rec->process->process);
    pid = static_cast<pid_t>(rec->process->process->pid());
  }
  // Held entirely still until the sound has gone past the spool's memory
  // into its file, then 450 ms of every 500 ms. Squeezed from the start, an
  // FFmpeg 5.1 with a core to itself reads ahead in its moments fast enough
  // that the spool never outgrows its memory on a machine of two cores, and
  // what it does not take at once fills the sound socket's buffers first
  // (ten seconds of sound and more). Nothing ends a running
  // recording's FFmpeg for taking nothing (only a stopped one, after
  // kRecordingQuiet), so the hold may last as long as filling those takes.
  const auto held_until = std::chrono::steady_clock::now() + kRecordFor + kHeldAfterStop;
  std::atomic<bool> spool_seen{false};
  std::thread squeeze([&] {
    ::kill(pid, SIGSTOP);
    while (!spool_seen.load() && std::chrono::steady_clock::now() < held_until) std::this_thread::sleep_for(10ms);
    while (std::chrono::steady_clock::now() < held_until) {
      ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(50ms);
      ::kill(pid, SIGSTOP);
      std::this_thread::sleep_for(450ms);
    }
    ::kill(pid, SIGCONT);
  });
  // However the test ends, FFmpeg is let go.
  const struct Join {
    std::thread& t;
    std::atomic<bool>& seen;
    ~Join() {
      seen.store(true);
      t.join();
    }
  } join{squeeze, spool_seen};
  const std::filesystem::path spool_file = rec->file->string() + ".sound-part";
  const auto held_from = std::chrono::steady_clock::now();
  std::optional<double> spool_made_after_s;
  const auto stop_at = held_from + kRecordFor;
  run_until(
      [&] {
        if (!spool_made_after_s && std::filesystem::exists(spool_file)) {
          spool_made_after_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - held_from).count();
          spool_seen.store(true);
        }
        return std::chrono::steady_clock::now() >= stop_at;
      },
      kRecordFor + 1s);
  const std::uint64_t kept = rec->sound->waiting.load();
  stop_recording(*app);
  std::printf("the spool's file made %.2f s into the hold; sound kept for the held FFmpeg %d at STOP: %.2f s\n",
              spool_made_after_s.value_or(-1.0), ffmpeg_major(*test::probed_ffmpeg()), kept / 100.0);
  EXPECT_TRUE(spool_made_after_s) << "the sound never went past the spool's memory into its file";
  // Past the memory's second, the rest waits in the file, and STOP drains it.
  // (FFmpeg 5.1 reads its sound ahead whenever it runs: what waits for it
  // may have gone into the socket by then.)
  if (ffmpeg_major(*test::probed_ffmpeg()) >= 7) {
    EXPECT_GT(kept, kMemoryBlocks) << "the spool's file held no sound at STOP";
  }

  const std::string saved = "Recording saved: " + rec->file->string();
  std::string said;
  std::set<std::string> seen;  // every toast, as it showed
  ASSERT_TRUE(run_until(
      [&] {
        for (const Toast& t : app->toasts) {
          seen.insert(t.text);
          if (t.text.rfind(saved, 0) == 0) said = t.text;
        }
        return !said.empty();
      },
      240s))
      << testing::PrintToString(seen);
  std::printf("said: %s\n", said.c_str());
  EXPECT_EQ(said.find("of sound"), std::string::npos) << said;
  EXPECT_EQ(rec->sound_missing(), 0s);
  EXPECT_EQ(rec->sound_unreadable(), 0s);
  EXPECT_FALSE(std::filesystem::exists(spool_file)) << "the sound's spool is removed";

  const test::Spans spans = test::media_spans(*rec->file);
  std::printf("file: video %.3f s from %.3f s, sound %.3f s from %.3f s, the stop at %.3f s\n", spans.video_s,
              spans.video_from_s, spans.audio_s, spans.audio_from_s,
              seconds_of(rec->status_copy().stream_at_stop).value_or(-1.0));
  EXPECT_GT(spans.video_s, 40.0);
  // The sound starts with the recording, its first picture at the
  // compositor's next tick (a few later on a loaded machine): they end
  // together, and the sound covers the pictures from their first.
  const double picture_end_s = spans.video_from_s + spans.video_s, sound_end_s = spans.audio_from_s + spans.audio_s;
  EXPECT_LE(std::abs(sound_end_s - picture_end_s), kEndsApartS + kReadToS)
      << "sound to " << sound_end_s << " s, picture to " << picture_end_s << " s";
  EXPECT_LE(spans.audio_from_s, spans.video_from_s + kReadToS) << "the sound begins after the first picture";

  // Every beep the mixer made while the recording ran, where it made it, from
  // the first to the last: no moment was lost, owed as silence, repeated or
  // moved (within 30 ms: a beep's onset as coded). The mixer's sound is the
  // tap's from its first block, which came before the recording's.
  app->engine->sound->remove_audio_sink(kTapId);
  taker.join();
  EXPECT_EQ(tap_lost->load() + tap_silenced->load(), 0u) << "the test's tap fell behind";
  std::vector<float> tap_samples;
  tap_samples.reserve(mixed_blocks.size() * kBlockFrames);
  for (const SoundBlock& block : mixed_blocks) {
    for (std::size_t i = 0; i < block->size(); i += kChannels) tap_samples.push_back((*block)[i]);
  }
  const std::vector<double> mixed = beep_onsets(tap_samples), onsets = beep_onsets(*rec->file);
  ASSERT_GE(onsets.size(), 15u);
  constexpr double kOnsetS = 0.03;
  const auto matches = [&](double shift) {
    std::size_t n = 0;
    for (double r : onsets) {
      n += std::any_of(mixed.begin(), mixed.end(), [&](double m) { return std::abs(m - (r + shift)) <= kOnsetS; });
    }
    return n;
  };
  // Where the recording's sound began in the tap's: the earliest shift most
  // beeps agree on. The tap began first.
  double shift = 0.0;
  std::size_t best = 0;
  for (double m : mixed) {
    const double at = m - onsets.front();
    if (at < -kOnsetS) continue;
    if (const std::size_t n = matches(at); n > best) {
      best = n;
      shift = at;
    }
  }
  std::printf("beeps: %zu in the recording, %zu made meanwhile; the recording from %.3f s of the mixer's\n",
              onsets.size(), mixed.size(), shift);
  // One to one and in order: the recording's beeps are a run of the mixer's
  // with none left out or added, each where the mixer made it. (A beep
  // matched with any of the mixer's would let 2 s of sound lost or repeated
  // pass: the beep after it is as near as its own.) The mixer's beeps just
  // before and after the run lie where the recording cannot tell them: in
  // its first half-second or past its end.
  const auto mixer_at = [&](double recorded_s) {
    return std::find_if(mixed.begin(), mixed.end(),
                        [&](double m) { return std::abs(m - (recorded_s + shift)) <= kOnsetS; });
  };
  const auto first = mixer_at(onsets.front());
  ASSERT_NE(first, mixed.end()) << "the recording's first beep, at " << onsets.front() << " s, was not made there";
  const std::size_t from = static_cast<std::size_t>(first - mixed.begin());
  const auto made_s = [&](std::size_t j) { return mixed[j] - shift; };  // in the recording's time
  const auto around = [&](std::size_t i) {
    std::string out = "; the recording's beeps from there:";
    for (std::size_t k = i; k < std::min(onsets.size(), i + 4); ++k) out += " " + std::to_string(onsets[k]);
    out += "; the mixer's:";
    for (std::size_t k = from + i; k < std::min(mixed.size(), from + i + 4); ++k)
      out += " " + std::to_string(made_s(k));
    return out;
  };
  if (from > 0) {
    EXPECT_LT(made_s(from - 1), 0.5 + kOnsetS) << "the mixer's beep at " << made_s(from - 1)
                                               << " s into the recording is not in it" << around(0);
  }
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const std::size_t j = from + i;
    const bool in_turn = j < mixed.size() && std::abs(made_s(j) - onsets[i]) <= kOnsetS;
    EXPECT_TRUE(in_turn) << "the recording's beep " << i << " at " << onsets[i]
                         << " s is not the mixer's next one: sound was lost, repeated or moved there" << around(i);
    if (!in_turn) break;  // every beep after it is out of turn as well
  }
  if (from + onsets.size() < mixed.size()) {
    EXPECT_GT(made_s(from + onsets.size()), spans.audio_s - 0.5)
        << "the mixer's beep at " << made_s(from + onsets.size()) << " s into the recording is not in it";
  }
}

TEST_F(AppLive, BreakMutesTheMicrophonePausesTheRecordingAndPlaysTheMusicList) {
  const auto music = dir.path() / "hymn.wav";
  const RunResult made = run_with_timeout({test::probed_ffmpeg()->path.string(), "-v", "error", "-f", "lavfi", "-i",
                                           "sine=frequency=440:duration=30", music.string()},
                                          false, true, 120000);
  ASSERT_TRUE(made.success()) << made.err;
  app->library.playlist = {music.string()};
  BreakScene scene = engine_snapshot(*app->engine).brk;
  scene.mute_mic = scene.pause_recording = scene.music = true;
  set_break_scene(*app->engine, scene);

  // The recording's length is held against the time it really ran: its FFmpeg
  // takes pictures from the start, and on a loaded machine it is slow to report
  // that it is live.
  using Clock = std::chrono::steady_clock;
  auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  const Clock::time_point recording_started = Clock::now();
  start_recording(*app);
  ASSERT_TRUE(run_until([&] { return app->recording_session != nullptr; }, 60s)) << test::toast_texts(*app).back();
  auto rec = app->recording_session;
  ASSERT_TRUE(run_until([&] { return phase_is(rec, StreamPhase::Live); }, 60s));
  run_for(2s);

  const Clock::time_point break_started = Clock::now();
  start_break(*app);
  EXPECT_TRUE(engine_snapshot(*app->engine).brk.show.visible);
  EXPECT_TRUE(app->engine->sound->get_controls().break_mute_mic);
  EXPECT_TRUE(rec->paused->load());
  EXPECT_EQ(app->music_index, 0u);
  EXPECT_TRUE(app->engine->sound->is_track_playing("music"));
  // The music comes from a real FFmpeg decoder: wait for its sound, then let
  // the break last at least 3 s.
  EXPECT_TRUE(run_until([&] { return app->engine->sound->get_meters().music > 0.0f; }, 60s));
  run_for(std::chrono::milliseconds(std::max(0, static_cast<int>((3.0 - seconds_since(break_started)) * 1000))));
  EXPECT_TRUE(app->engine->sound->is_track_playing("music"));

  end_break(*app);
  const double break_s = seconds_since(break_started);
  EXPECT_FALSE(engine_snapshot(*app->engine).brk.show.visible);
  EXPECT_FALSE(app->engine->sound->get_controls().break_mute_mic);
  EXPECT_FALSE(rec->paused->load());
  EXPECT_FALSE(app->engine->sound->is_track_playing("music"));  // fading out
  run_for(2s);

  stop_recording(*app);
  const double recording_s = seconds_since(recording_started);
  ASSERT_TRUE(run_until([&] { return phase_is(rec, StreamPhase::Ended); }, 60s));
  const double paused_s = seconds_of(rec->status_copy().paused_total);
  EXPECT_NEAR(paused_s, break_s, 0.6);
  const nlohmann::json recorded = test::ffprobe_file(*rec->file);
  EXPECT_TRUE(has_video(recorded)) << recorded.dump();
  EXPECT_LT(duration_s(recorded), recording_s - paused_s + 1.0)
      << "the break's pause must not be in the recording (ran " << recording_s << " s, paused " << paused_s << " s)";
  EXPECT_GT(duration_s(recorded), 2.5);
  EXPECT_EQ(count_toasts(*app, kMusicFailedText, true), 0);
}

TEST_F(AppLive, DamagedMusicListEndsWithExactlyOneErrorToast) {
  for (const char* name : {"one.mp3", "two.mp3", "three.ogg"}) {
    std::filesystem::create_directories(dir.path());
    test::write_file(dir.path() / name, "this is not music at all");
    app->library.playlist.push_back((dir.path() / name).string());
  }
  BreakScene scene = engine_snapshot(*app->engine).brk;
  scene.music = true;
  set_break_scene(*app->engine, scene);
  start_break(*app);
  ASSERT_TRUE(run_until([&] { return count_toasts(*app, kMusicFailedText, true) > 0; }, 60s));
  run_for(2s);  // nothing more starts, nothing more is said
  EXPECT_EQ(count_toasts(*app, kMusicFailedText, true), 1);
  EXPECT_FALSE(app->engine->sound->is_track_playing("music"));
}

// A destination that holds the stream up, as the operator sees it: an SRT
// destination nobody listens on beside a working RTMP one (FFmpeg waits seconds
// while it opens it), or the only destination's server that stops taking the
// stream for a while. What that costs is the destination's: "This computer
// can't keep up" is never said, with a slide on air or a moving picture, and
// whatever FFmpeg prints meanwhile (FFmpeg 7 goes on reporting the same
// progress every second, FFmpeg 5 goes silent).
enum class Holder { DeadSrtBesideRtmp, ServerStopsReading };
struct HoldCase {
  const char* what;
  Holder holder;
  bool moving;
};
// Named in the test's listing by its case alone.
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.what; }
class AppLiveHeld : public AppLive, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(AppLiveHeld, ADestinationThatHoldsTheStreamIsNeverBlamedOnTheComputer) {
  const HoldCase c = GetParam();
  ASSERT_TRUE(run_until([&] { return app->ffmpeg.has_value(); }, 60s));
  const std::string key = "held-service-key";
  test::RtmpReceiver receiver(dir.path() / "received.flv", key);
  ASSERT_TRUE(receiver.listening());
  app->settings.destinations = {{"custom", "Church RTMP", receiver.server(), key, true}};
  const HeldLoopbackPort dead(HeldLoopbackPort::Kind::TcpAndUdp);  // held to the end: nobody answers there
  ASSERT_TRUE(dead.valid());
  if (c.holder == Holder::DeadSrtBesideRtmp) {
    const std::uint16_t closed = dead.port();
    app->settings.destinations.push_back(
        {"custom", "Overflow SRT", "srt://127.0.0.1:" + std::to_string(closed), "?streamid=x", true});
  }
  app->settings.record_with_live = false;
  if (c.moving) engine_update(*app->engine, [](LiveState& live) { show_showable(live.ticker.show, clock_seconds()); });
  go_live(*app);
  ASSERT_TRUE(app->live_session) << test::toast_texts(*app).back();
  auto live = app->live_session;

  // What the operator was told and what was lost, look by look: the hold is
  // judged over its own spell, since a machine under other work can fall
  // behind on its own at any time of a service.
  struct Look {
    double at_s;
    PictureLosses losses;
    bool held;
    double out_time_s;  // FFmpeg's output time as last reported (-1: none yet)
    std::string warning;
    int falling_behind_toasts;
  };
  std::vector<Look> looks;
  const double t0 = clock_seconds();
  const auto look = [&] {
    looks.push_back({clock_seconds() - t0, live->picture_losses(), live->held(),
                     seconds_of(live->status_copy().out_time).value_or(-1.0),
                     app->frame.encoder_behind ? app->frame.encoder_warning : "",
                     count_toasts(*app, falling_behind_text(false), true)});
  };
  ASSERT_TRUE(run_until(
      [&] {
        look();
        return phase_is(live, StreamPhase::Live);
      },
      60s));
  if (c.holder == Holder::ServerStopsReading) {
    run_until([&] { look(); return false; }, 3s);
    // The server stops taking the stream until FFmpeg has been held up a
    // while. FFmpeg is held only once the network's buffers are full: with a
    // slide's few bits that takes some 50 s on a quiet machine, and longer
    // when a loaded one has FFmpeg leave out repeats.
    receiver.stop_reading(true);
    const bool held = run_until(
        [&] {
          look();
          return looks.back().held;
        },
        150s);
    run_until([&] { look(); return false; }, 3s);
    receiver.stop_reading(false);
    ASSERT_TRUE(held) << "FFmpeg was never held up by the stopped server";
  }
  // The stream goes on afterwards, through the catching up, and (for a dead
  // SRT destination, whose wait is the start) until the watch no longer looks
  // back over any of the start.
  run_until([&] { look(); return app->live_session != live; }, 12s);
  if (c.holder == Holder::DeadSrtBesideRtmp) {
    run_until(
        [&] {
          look();
          const std::optional<Nanoseconds> start_end = live->feed->timeline.start_end();
          return app->live_session != live ||
                 (start_end && clock_seconds() > seconds_of(*start_end + kKeepUpWindow + 2s));
        },
        60s);
  }
  EXPECT_EQ(app->live_session, live) << "nothing ended by itself";
  const PictureLosses losses = live->picture_losses();
  const auto first_held = std::find_if(looks.begin(), looks.end(), [](const Look& l) { return l.held; });
  std::printf("%s: %llu lost (%llu the destination's, %llu undecided, %llu the start's, %llu slots in %llu stalls), "
              "%llu repeats; held seen: %s\n",
              c.what, static_cast<unsigned long long>(losses.lost), static_cast<unsigned long long>(losses.held),
              static_cast<unsigned long long>(losses.undecided), static_cast<unsigned long long>(losses.starting),
              static_cast<unsigned long long>(losses.stalled),
              static_cast<unsigned long long>(losses.stalls), static_cast<unsigned long long>(losses.repeats),
              first_held != looks.end() ? "yes" : "no");
  // The hold's spell, over which whatever the computer loses is judged. A
  // server that stops reading: from before its onset (an output that stops
  // taking the stream slows FFmpeg first; what it loses then turns out the
  // hold's) to the end, past the catching up. A dead SRT destination holds
  // FFmpeg while it opens its outputs: the start, from GO LIVE to the end of
  // its encoder's warm-up after the first output, and of the backlog a long
  // start leaves, and on for as long as the watch's window still looks back
  // over any of that: a start put on the computer would be said then.
  double spell_from_s = 0.0;
  double spell_to_s = looks.back().at_s;
  if (c.holder == Holder::ServerStopsReading) {
    const double first_held_s = first_held == looks.end() ? looks.back().at_s : first_held->at_s;
    spell_from_s = first_held_s - std::chrono::duration<double>(kOnsetLimit + 3s).count();
  } else {
    const std::optional<Nanoseconds> start_end = live->feed->timeline.start_end();
    ASSERT_TRUE(start_end) << "FFmpeg never put anything out";
    spell_to_s = seconds_of(*start_end + kKeepUpWindow + 1s) - t0;
    // The SRT destination did hold the stream: its wait went into the start.
    const std::optional<Nanoseconds> first_output = live->feed->timeline.output_started();
    ASSERT_TRUE(first_output);
    std::printf("%s: first output %.2f s after GO LIVE, the start ended at %.2f s\n", c.what,
                seconds_of(*first_output) - t0, seconds_of(*start_end) - t0);
  }
  auto before = std::find_if(looks.begin(), looks.end(), [&](const Look& l) { return l.at_s >= spell_from_s; });
  const PictureLosses at_start = before == looks.begin() ? PictureLosses{} : std::prev(before)->losses;
  const auto after = std::find_if(looks.begin(), looks.end(), [&](const Look& l) { return l.at_s > spell_to_s; });
  const PictureLosses at_end = std::prev(after)->losses;
  const auto timeline = [&] {
    std::string out = "spell from " + std::to_string(spell_from_s) + " s to " + std::to_string(spell_to_s) +
                      " s; what changed, look by look:\n";
    const Look* prev = nullptr;
    for (const Look& l : looks) {
      if (prev && l.held == prev->held && l.warning == prev->warning && l.out_time_s == prev->out_time_s &&
          l.losses.computer_behind() == prev->losses.computer_behind() && l.losses.held == prev->losses.held &&
          l.losses.undecided == prev->losses.undecided && l.losses.starting == prev->losses.starting &&
          l.losses.stalls == prev->losses.stalls) {
        continue;
      }
      char line[240];
      std::snprintf(line, sizeof line,
                    "%7.2f out %6.2f held %d computer %llu destination %llu undecided %llu start %llu stalls %llu "
                    "toasts %d %s\n",
                    l.at_s, l.out_time_s, l.held ? 1 : 0, static_cast<unsigned long long>(l.losses.computer_behind()),
                    static_cast<unsigned long long>(l.losses.held), static_cast<unsigned long long>(l.losses.undecided),
                    static_cast<unsigned long long>(l.losses.starting), static_cast<unsigned long long>(l.losses.stalls),
                    l.falling_behind_toasts, l.warning.substr(0, 40).c_str());
      out += line;
      prev = &l;
    }
    return out;
  };
  // What FFmpeg gave up in the spell is the destination's. Only a machine so
  // loaded that the compositor itself stalled again and again meanwhile can be
  // told it cannot keep up (the status bar counts those slots too).
  if (at_end.stalls - at_start.stalls < kLostToWarn) {
    EXPECT_LT(at_end.computer_behind() - std::min(at_end.computer_behind(), at_start.computer_behind()),
              kLostToWarn)
        << timeline();
    // The watch looks back over its window: from then on, what it says is
    // about the spell (from GO LIVE, about the session alone).
    const double said_from_s = spell_from_s > 0.0 ? spell_from_s + seconds_of(kKeepUpWindow) : 0.0;
    const auto judged = std::find_if(looks.begin(), after, [&](const Look& l) { return l.at_s >= said_from_s; });
    const auto blames = [](const Look& l) { return l.warning.rfind(kFallingBehindStart, 0) == 0; };
    // A computer truly behind is still told, whenever that falls: a verdict
    // is excused when the test itself saw FFmpeg's output move slower than
    // kSlowRate over most of a window, in the seconds before the verdict
    // came, where nothing can explain it: after the start and its backlog,
    // before an output's onset of holding up (the spell), and from the end
    // of a hold's catching up. A verdict in a hold's first seconds while
    // FFmpeg kept up before it finds no such stretch.
    const std::optional<Nanoseconds> start_end = live->feed->timeline.start_end();
    const auto last_held = std::find_if(looks.rbegin(), looks.rend(), [](const Look& l) { return l.held; });
    const double catch_up_s = std::chrono::duration<double>(kCatchUpLimit + 1s).count();
    const auto unexplained = [&](const Look& l) {
      if (l.held || l.out_time_s <= 0.0 || !start_end || l.at_s < seconds_of(*start_end) - t0) return false;
      if (first_held == looks.end()) return true;
      const double onset_s = first_held->at_s - std::chrono::duration<double>(kOnsetLimit + 3s).count();
      return l.at_s < onset_s || l.at_s > last_held->at_s + catch_up_s;
    };
    const auto truly_behind = [&](double told_s) -> std::optional<std::string> {
      const double from_s = told_s - seconds_of(kKeepUpWindow) - 3.0;
      const Look* first = nullptr;  // the first report of a run of free looks
      const Look* prev = nullptr;
      for (const Look& l : looks) {
        if (l.at_s < from_s || l.at_s > told_s) continue;
        if (!unexplained(l)) {
          first = prev = nullptr;
          continue;
        }
        const bool report = prev && l.out_time_s != prev->out_time_s;
        prev = &l;
        if (!report) continue;
        if (!first) {
          first = &l;
          continue;
        }
        const double span_s = l.at_s - first->at_s;
        if (span_s >= seconds_of(kKeepUpWindow) - 1.0 && l.out_time_s - first->out_time_s < kSlowRate * span_s) {
          char why[200];
          std::snprintf(why, sizeof why, "FFmpeg's output moved %.2f s in %.2f s (%.2f s to %.2f s), with no hold",
                        l.out_time_s - first->out_time_s, span_s, first->at_s, l.at_s);
          return why;
        }
      }
      return std::nullopt;
    };
    // Each verdict standing in the judged span, from when it was first said.
    bool excused = false;
    for (auto it = judged; it != after; ++it) {
      if (!blames(*it) || (it != judged && blames(*std::prev(it)))) continue;
      auto said = it;
      while (said != looks.begin() && blames(*std::prev(said))) --said;
      if (const std::optional<std::string> why = truly_behind(said->at_s)) {
        std::printf("%s: told at %.2f s, excused: the computer was behind (%s)\n", c.what, said->at_s, why->c_str());
        excused = true;
        continue;
      }
      ADD_FAILURE() << "at " << said->at_s << " s: " << said->warning << "\n" << timeline();
      break;
    }
    if (judged != after && !excused) {
      EXPECT_EQ(std::prev(after)->falling_behind_toasts, judged->falling_behind_toasts) << timeline();
    }
  }
  if (!c.moving) {
    // Only slots no tick came for (a stalled machine) could be the computer's.
    std::uint64_t missed = 0;
    {
      std::lock_guard lock(live->pacing_mutex);
      missed = live->pacing.slots_stalled();
    }
    EXPECT_LE(losses.computer(), missed) << "a slide gives up nothing of its own";
  }
  if (c.holder == Holder::DeadSrtBesideRtmp) {
    // FFmpeg opens its destinations before its first output: the wait is the
    // start's, and nobody is told to check an address for it.
    const auto named = std::find_if(looks.begin(), looks.end(),
                                    [](const Look& l) { return l.warning.find("Church RTMP") != std::string::npos; });
    EXPECT_TRUE(named == looks.end()) << "the working destination is not blamed: " << named->warning;
  }
  end_live(*app);
  ASSERT_TRUE(run_until([&] { return phase_is(live, StreamPhase::Ended); }, 60s));
  EXPECT_TRUE(receiver.finish(20000));
  // What the viewers really got: every picture missing from their stream, the
  // hold's and its backlog's among them, was counted. (Their last second is
  // not judged: the live queue is dropped at End live.)
  const std::vector<double> stream = test::picture_times(receiver.output());
  ASSERT_FALSE(stream.empty());
  const PictureLosses ended = live->picture_losses();
  const long missing = missing_pictures(stream, stream.back() - stream.front() - 1.0);
  std::printf("%s: %zu pictures reached the viewers, %ld slots missing; %llu counted lost, %llu repeats\n", c.what,
              stream.size(), missing, static_cast<unsigned long long>(ended.lost),
              static_cast<unsigned long long>(ended.repeats));
  EXPECT_LE(missing, static_cast<long>(ended.lost + ended.repeats) + 2) << timeline();
}

INSTANTIATE_TEST_SUITE_P(Holds, AppLiveHeld,
                         ::testing::Values(HoldCase{"DeadSrtSlide", Holder::DeadSrtBesideRtmp, false},
                                           HoldCase{"DeadSrtMoving", Holder::DeadSrtBesideRtmp, true},
                                           HoldCase{"StoppedServerSlide", Holder::ServerStopsReading, false},
                                           HoldCase{"StoppedServerMoving", Holder::ServerStopsReading, true}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vesperine
