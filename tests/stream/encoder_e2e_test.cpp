// End-to-end runs of encoder sessions with the real FFmpeg, real RTMP receivers
// on 127.0.0.1, the real mixer for the sound, and ffprobe to check what arrived.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "audio/mixer.h"
#include "media/ffmpeg_discovery.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "stream/encoder_session.h"
#include "stream/keep_up.h"
#include "support/rtmp_receiver.h"
#include "support/tls_front.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono;
using nlohmann::json;

struct Dest {
  std::string service = "custom", name, server, key;
  bool enabled = true;
};

enum class Content { Moving, Still };

constexpr std::int64_t kTickNs = 33'333'333;              // the compositor's period
constexpr std::int64_t kLatenessLimitNs = 133'333'332;     // and how late it may run before it starts afresh

// Stands in for the "compositor" thread (a moving picture, 30 ticks a second,
// handed to every session) and the "mixer" thread (a 440 Hz tone on the
// microphone, mixed into the stream bus by the real mixer). Still content is
// one flat picture and silence, which FFmpeg turns into very few bytes.
class Feeder {
 public:
  Feeder(std::uint32_t w, std::uint32_t h, Content content = Content::Moving)
      : width_(w), height_(h), still_(content == Content::Still),
        audio_(AudioEngine::create(std::make_shared<FfmpegLocation>())) {
    compositor_ = std::thread([this] { run_compositor(); });
    mixer_ = std::thread([this] { run_mixer(); });
  }
  ~Feeder() {
    stop_ = true;
    compositor_.join();
    mixer_.join();
  }
  AudioEngine& audio() { return *audio_; }
  void add(std::shared_ptr<EncoderSession> s) {
    std::lock_guard lock(mutex_);
    sessions_.push_back(std::move(s));
    ticks_.push_back(0);
  }
  // Ticks that handed the session a picture while it was taking pictures: the
  // pictures it owes FFmpeg, counted outside the session.
  long ticks_for(const EncoderSession& s) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < sessions_.size(); ++i)
      if (sessions_[i].get() == &s) return ticks_[i];
    return 0;
  }

 private:
  void run_compositor() {
    std::int64_t due_ns = clock_nanoseconds();
    std::uint32_t n = 0;
    StreamPicture still;  // an unchanged picture is the one already published, as the compositor's
    for (; !stop_; ++n) {
      // The compositor's pacing: a late tick keeps the time it was due; one
      // far behind (a starved thread) starts again from the present.
      const std::int64_t wait_ns = due_ns - clock_nanoseconds();
      if (wait_ns > 0) std::this_thread::sleep_for(nanoseconds(wait_ns));
      std::int64_t tick_ns = due_ns;
      due_ns += kTickNs;
      const std::int64_t now_ns = clock_nanoseconds();
      if (now_ns - due_ns > kLatenessLimitNs) {
        tick_ns = now_ns;
        due_ns = now_ns + kTickNs;
      }
      if (still_ && still) {
        push(still, tick_ns);
        continue;
      }
      auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width_} * height_ * 4);
      std::uint8_t* p = pixels->data();
      for (std::uint32_t y = 0; y < height_; ++y) {
        const auto v = static_cast<std::uint8_t>(y + n * 4);
        for (std::uint32_t x = 0; x < width_; ++x, p += 4) {
          if (still_) {
            // One flat colour, like a plain slide.
            p[0] = 20, p[1] = 30, p[2] = 90, p[3] = 255;
            continue;
          }
          p[0] = static_cast<std::uint8_t>(x + n * 8);
          p[1] = v;
          p[2] = static_cast<std::uint8_t>(n);
          p[3] = 255;
        }
      }
      StreamPicture picture = pixels;
      if (still_) still = picture;
      push(picture, tick_ns);
    }
  }
  void push(const StreamPicture& picture, std::int64_t tick_ns) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      EncoderSession& s = *sessions_[i];
      if (!s.encoder_running()) continue;
      if (s.running->load() && !s.paused->load()) ++ticks_[i];
      s.push_stream_frame(picture, tick_ns);
    }
  }
  void run_mixer() {
    Mixer mixer(clock_nanoseconds());
    const std::int64_t t0 = clock_nanoseconds();
    std::uint64_t pushed = 0;
    while (!stop_) {
      const std::int64_t now = clock_nanoseconds();
      const auto due = static_cast<std::uint64_t>((now - t0) / 1'000'000'000.0 * 48000.0) + 480;
      {
        std::lock_guard lock(audio_->mic_ring->mutex);
        for (; pushed < due; ++pushed) {
          const float s =
              still_ ? 0.0f
                     : 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(pushed) / 48000.0));
          audio_->mic_ring->samples.push_back(s);
          audio_->mic_ring->samples.push_back(s);
        }
      }
      mixer.wake(*audio_, now);
      std::this_thread::sleep_for(milliseconds(4));
    }
  }

  const std::uint32_t width_, height_;
  const bool still_;
  std::shared_ptr<AudioEngine> audio_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EncoderSession>> sessions_;  // guarded by mutex_
  std::vector<long> ticks_;                                // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread compositor_, mixer_;
};

const FfmpegInfo& ffmpeg() {
  static const FfmpegInfo info = test::probed_ffmpeg().value_or(FfmpegInfo{});
  return info;
}

SessionParams base_params(std::uint32_t w, std::uint32_t h) {
  SessionParams p;
  p.ffmpeg = ffmpeg().path;
  p.encoder = "libx264";
  p.width = w;
  p.height = h;
  p.bitrate_kbps = 2500;
  p.hd1080 = h == 1080;
  p.stats_period = ffmpeg().stats_period;
  p.fps_mode = ffmpeg().fps_mode;  // as the App passes it: FFmpeg 7 warns about "-vsync"
  return p;
}

SessionParams live_params(const std::vector<Dest>& dests, std::uint32_t w = 1280, std::uint32_t h = 720) {
  SessionParams p = base_params(w, h);
  p.output_args = live_output_args(dests);
  p.names = destination_names(dests);
  p.keys = live_destination_keys(dests);
  p.label = "Live on test";
  return p;
}

SessionParams recording_params(const std::filesystem::path& file, std::uint32_t w = 1280, std::uint32_t h = 720) {
  SessionParams p = base_params(w, h);
  p.output_args = recording_output_args(file);
  p.file = file;
  p.label = "Recording";
  return p;
}

// Waits (real time) until the predicate holds; false at the time-out.
template <class F>
bool wait_until(F f, milliseconds timeout) {
  const auto until = steady_clock::now() + timeout;
  while (!f()) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

StreamPhase phase(const EncoderSession& s) { return s.status_copy().phase; }

// How long a test waits for a stopped session to end: a little longer than the
// watcher's 60 s limit, since a loaded machine may take that long to encode the
// pictures still due.
constexpr auto kEndWait = seconds(75);

// Watches a session's phase and writes down each change.
class PhaseRecorder {
 public:
  explicit PhaseRecorder(std::shared_ptr<EncoderSession> s) : session_(std::move(s)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const StreamPhase p = phase(*session_);
        {
          std::lock_guard lock(mutex_);
          if (seen_.empty() || seen_.back() != p) seen_.push_back(p);
        }
        if (p == StreamPhase::Ended || p == StreamPhase::Failed) break;
        std::this_thread::sleep_for(milliseconds(2));
      }
      done_ = true;
    });
  }
  ~PhaseRecorder() {
    stop_ = true;
    thread_.join();
  }
  // Waits until the recorder itself has seen the session end (it stops there),
  // so a phase the test already waited for is never missing from the list.
  std::vector<StreamPhase> seen() {
    const auto give_up = steady_clock::now() + seconds(15);
    while (!done_.load() && steady_clock::now() < give_up) std::this_thread::sleep_for(milliseconds(2));
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::shared_ptr<EncoderSession> session_;
  std::mutex mutex_;
  std::vector<StreamPhase> seen_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

const json* stream_of(const json& probe, const std::string& type) {
  if (!probe.contains("streams")) return nullptr;
  for (const auto& s : probe["streams"])
    if (s.value("codec_type", "") == type) return &s;
  return nullptr;
}

long packets(const json& stream) { return std::stol(stream.value("nb_read_packets", "0")); }

void expect_stream_shape(const json& probe, int w, int h) {
  const json* v = stream_of(probe, "video");
  const json* a = stream_of(probe, "audio");
  ASSERT_TRUE(v && a) << probe.dump();
  EXPECT_EQ(v->value("codec_name", ""), "h264");
  EXPECT_EQ(v->value("width", 0), w);
  EXPECT_EQ(v->value("height", 0), h);
  EXPECT_EQ(v->value("r_frame_rate", ""), "30/1");
  EXPECT_EQ(a->value("codec_name", ""), "aac");
  EXPECT_EQ(a->value("sample_rate", ""), "48000");
  EXPECT_EQ(a->value("channels", 0), 2);
}

double duration_s(const json& probe) { return std::stod(probe["format"].value("duration", "0")); }

// Pictures a session wrote into FFmpeg's input (a loaded machine may have had
// to give some up, and counted them).
long handed_over(const EncoderSession& s) { return static_cast<long>(s.feed->written.load()); }

// Every tick's picture reached the recording, or was given up and counted: the
// file holds a picture for each tick, plus the newest again at the stop, less
// what the session counted as lost. A picture lost and not counted is a
// picture the operator was never told about.
void expect_every_tick_recorded(const json& mp4, Feeder& feeder, const EncoderSession& s) {
  const json* v = stream_of(mp4, "video");
  ASSERT_TRUE(v) << mp4.dump();
  const long ticks = feeder.ticks_for(s);
  EXPECT_GT(ticks, 0);
  // Slots no tick came for (the feeder starved) are lost pictures too, and
  // counted, or repeats when the picture stayed the same.
  const long skipped = static_cast<long>(s.pacing.slots_without_tick());
  // A picture skipped for the same picture is in the file as that one.
  const PictureLosses losses = s.picture_losses();
  EXPECT_NEAR(packets(*v) + static_cast<long>(losses.lost + losses.repeats), ticks + skipped + 1, 2)
      << ticks << " ticks, " << skipped << " slots no tick came for, " << losses.lost << " lost, " << losses.repeats
      << " repeats of the same picture";
}

// Every picture handed to a live encoder arrived, unless the encoder was ended
// at the stop before it had sent them all (a loaded machine: the viewers'
// stream ends with the service, not after a backlog). A receiver that lags on
// a loaded machine can also lose the end itself: FFmpeg closes the connection
// once it has sent everything, and what the receiver had not read by then is
// gone. That is told by FFmpeg's own output time, which reached the stop
// while the receiver's pictures end well before it.
void expect_live_pictures_arrived(const std::filesystem::path& received, const json& flv, Feeder& feeder,
                                  const EncoderSession& s, long slack) {
  const json* v = stream_of(flv, "video");
  if (!v) return;
  // Every tick's picture was written, counted as given up, or still queued at
  // the stop (the viewers' stream ends there), or skipped for the same picture.
  // So was every slot no tick came for.
  const PictureLosses losses = s.picture_losses();
  EXPECT_NEAR(handed_over(s) + static_cast<long>(losses.lost + losses.repeats + s.feed->unsent_at_stop.load()),
              feeder.ticks_for(s) + static_cast<long>(s.pacing.slots_without_tick()) + 1, 2)
      << losses.lost << " lost, " << losses.repeats << " repeats, " << s.feed->unsent_at_stop.load()
      << " dropped at the stop";
  const StreamStatus st = s.status_copy();
  const std::vector<double> times = test::picture_times(received);
  const double sent_to_s = seconds_of(st.out_time).value_or(0.0), stop_s = seconds_of(st.stream_at_stop).value_or(0.0);
  const bool end_lost_in_transit = stop_s > 0.0 && sent_to_s >= stop_s - 0.1 && !times.empty() &&
                                   times.back() < stop_s - 0.5;
  // A loaded receiver has once begun its file at 0.27 s, without the stream's
  // first pictures (3 of them): every picture after its first must be there.
  const long slots_before_receiver = times.empty() ? 0 : std::lround(times.front() * kPicturesPerSecond);
  if (st.killed) {
    EXPECT_LE(packets(*v), handed_over(s));
  } else if (slots_before_receiver > 2 && !end_lost_in_transit) {
    std::printf("the receiver began at %.3f s, without the stream's first pictures\n", times.front());
    EXPECT_LE(packets(*v), handed_over(s));
    EXPECT_GE(packets(*v) + slots_before_receiver + slack, handed_over(s))
        << "pictures from " << times.front() << " to " << times.back() << " s";
  } else if (end_lost_in_transit) {
    std::printf("the receiver lost the end: its pictures end at %.2f s, FFmpeg sent them to %.2f s\n", times.back(),
                sent_to_s);
    EXPECT_LE(packets(*v), handed_over(s));
  } else {
    EXPECT_NEAR(packets(*v), handed_over(s), slack)
        << "pictures from " << (times.empty() ? 0.0 : times.front()) << " to "
        << (times.empty() ? 0.0 : times.back()) << " s; FFmpeg sent them to " << sent_to_s << " s, the stop at "
        << stop_s << " s; FFmpeg said:\n"
        << testing::PrintToString(st.log);
  }
}


// A receiver's file past this holds pictures, not only the stream's header.
constexpr std::uintmax_t kReceivedPicturesBytes = 64 * 1024;
// How long a loaded machine's receiver may take to write what it got.
constexpr seconds kReceiveWait{90};

// Ends a live session of 1280 x 720 pictures, once its receiver holds pictures,
// and checks what it got: the stream's shape, and every picture handed over arrived.
void end_live_and_check(Feeder& feeder, EncoderSession& s, test::RtmpReceiver& receiver) {
  ASSERT_TRUE(receiver.wait_until_received(kReceivedPicturesBytes, kReceiveWait))
      << "the receiver got no pictures; FFmpeg sent them to " << seconds_of(s.status_copy().out_time).value_or(0.0)
      << " s";
  stop_encoder(s, feeder.audio());
  ASSERT_TRUE(wait_until([&] { return phase(s) == StreamPhase::Ended; }, kEndWait));
  EXPECT_TRUE(receiver.finish(10000));
  const json flv = test::ffprobe_file(receiver.output());
  expect_stream_shape(flv, 1280, 720);
  expect_live_pictures_arrived(receiver.output(), flv, feeder, s, 2);
}

// The mean loudness of a file's sound, as FFmpeg's volumedetect measures it.
std::optional<double> mean_volume_db(const std::filesystem::path& file) {
  const RunResult r = run_with_timeout({ffmpeg().path.string(), "-hide_banner", "-nostats", "-i", file.string(), "-map",
                                        "0:a", "-af", "volumedetect", "-f", "null", "-"},
                                       false, true, 60000);
  const std::string key = "mean_volume: ";
  const std::size_t at = r.err.find(key);
  if (!r.success() || at == std::string::npos) return std::nullopt;
  return std::strtod(r.err.c_str() + at + key.size(), nullptr);
}

// The sound is there and runs alongside the pictures: the two last as long as
// each other within a second, less what the mixer lost and counted, however
// many pictures a slow encoder had to give up; and it is loud (a 440 Hz tone
// at -10 dBFS peak).
void expect_sound_alongside(const std::filesystem::path& file, const json& probe, const EncoderSession& s) {
  ASSERT_TRUE(stream_of(probe, "video") && stream_of(probe, "audio")) << probe.dump();
  const test::Spans spans = test::media_spans(file);
  const double lost_s = s.sound_lost->load() * 0.01;
  EXPECT_NEAR(spans.audio_s, spans.video_s, 1.0 + lost_s)
      << file << ": " << s.pacing.pictures_sent() << " pictures handed over, " << s.picture_losses().lost << " lost";
  const std::optional<double> loudness = mean_volume_db(file);
  ASSERT_TRUE(loudness) << file;
  EXPECT_GT(*loudness, -30.0) << file;
}

class EncoderE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ffmpeg().path.empty()) {
      ASSERT_FALSE(test::ffmpeg_named_by_environment())
          << test::ffmpeg_program() << " does not run (VESPERINE_TEST_FFMPEG names it; scripts/setup makes the one"
          << " of the _ffmpeg7 tests)";
      GTEST_SKIP() << "no ffmpeg";
    }
  }
  test::TempDir dir;
};

TEST_F(EncoderE2E, GoesLiveAndRecordsAtTheSameTime) {
  test::RtmpReceiver receiver(dir.path() / "received.flv", "churchkey1");
  ASSERT_TRUE(receiver.listening());
  Feeder feeder(1280, 720);
  const std::vector<Dest> dests = {{"custom", "Test server", receiver.server(), " churchkey1 "}};
  auto live = spawn_encoder(live_params(dests), feeder.audio());
  ASSERT_TRUE(live.session) << live.error;
  const auto file = recording_file_path(dir.path(), "2024-03-10 09-58-02");
  auto rec = spawn_encoder(recording_params(file), feeder.audio());
  ASSERT_TRUE(rec.session) << rec.error;
  EXPECT_EQ(rec.session->id, live.session->id + 1);
  PhaseRecorder live_phases(live.session), rec_phases(rec.session);
  feeder.add(live.session);
  feeder.add(rec.session);

  ASSERT_TRUE(wait_until([&] { return phase(*live.session) == StreamPhase::Live; }, seconds(30)))
      << live.session->status_copy().reason;
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Live; }, seconds(30)));
  std::this_thread::sleep_for(seconds(10));
  ASSERT_TRUE(receiver.wait_until_received(kReceivedPicturesBytes, kReceiveWait)) << "the receiver got no pictures";
  stop_encoder(*live.session, feeder.audio());
  EXPECT_THAT(phase(*live.session), testing::AnyOf(StreamPhase::Stopping, StreamPhase::Ended));
  stop_encoder(*rec.session, feeder.audio());
  EXPECT_FALSE(live.session->encoder_running());
  ASSERT_TRUE(wait_until([&] { return phase(*live.session) == StreamPhase::Ended; }, kEndWait));
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Ended; }, kEndWait));
  EXPECT_TRUE(receiver.finish(10000));

  using P = StreamPhase;
  // The watcher polls every 2 ms, so a short Stopping can slip between two looks
  // on a loaded machine; the order must hold and nothing else may appear.
  const std::vector<P> full = {P::Starting, P::Live, P::Stopping, P::Ended};
  const std::vector<P> quick = {P::Starting, P::Live, P::Ended};
  EXPECT_THAT(live_phases.seen(), testing::AnyOf(testing::Eq(full), testing::Eq(quick)));
  EXPECT_THAT(rec_phases.seen(), testing::AnyOf(testing::Eq(full), testing::Eq(quick)));
  for (const auto& line : live.session->status_copy().log) {
    EXPECT_EQ(line.find("churchkey1"), std::string::npos) << line;
  }

  // What holds however loaded the machine is: both ran for over 10 s, every
  // picture handed over arrived, in the stream and in the file alike, and the
  // sound came with them. How fast FFmpeg kept up (speed, pictures it had to
  // give up) depends on the machine and is measured by the benchmarks. The two
  // outputs start when their own FFmpeg opens its sound input, so their lengths
  // differ by that, not by anything lost.
  // (The live stream leaves out time to stay live when FFmpeg falls behind.)
  EXPECT_GE(live.session->pacing.next_slot() + slot_begun(live.session->left_out()), 300u);
  EXPECT_GE(rec.session->pacing.next_slot(), 300u);
  const json flv = test::ffprobe_file(receiver.output());
  expect_stream_shape(flv, 1280, 720);
  expect_live_pictures_arrived(receiver.output(), flv, feeder, *live.session, 2);
  expect_sound_alongside(receiver.output(), flv, *live.session);
  const json mp4 = test::ffprobe_file(file);
  expect_stream_shape(mp4, 1280, 720);
  if (const json* v = stream_of(mp4, "video")) {
    EXPECT_NEAR(packets(*v), handed_over(*rec.session), 2);
  }
  expect_every_tick_recorded(mp4, feeder, *rec.session);
  expect_sound_alongside(file, mp4, *rec.session);
}

TEST_F(EncoderE2E, Hd1080RecordingIsFullHd) {
  Feeder feeder(1920, 1080);
  const auto file = dir.path() / "hd.mp4";
  auto rec = spawn_encoder(recording_params(file, 1920, 1080), feeder.audio());
  ASSERT_TRUE(rec.session) << rec.error;
  feeder.add(rec.session);
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Live; }, seconds(30)));
  std::this_thread::sleep_for(seconds(2));
  stop_encoder(*rec.session, feeder.audio());
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Ended; }, kEndWait));
  expect_stream_shape(test::ffprobe_file(file), 1920, 1080);
}

TEST_F(EncoderE2E, TeeKeepsGoingWhenOneDestinationIsRefused) {
  test::RtmpReceiver receiver(dir.path() / "good.flv", "goodkey");
  ASSERT_TRUE(receiver.listening());
  const HeldLoopbackPort refusing;  // held to the end: nobody else may answer there
  ASSERT_TRUE(refusing.valid());
  const std::uint16_t closed = refusing.port();
  Feeder feeder(1280, 720);
  const std::vector<Dest> dests = {
      {"custom", "Good", receiver.server(), "goodkey"},
      {"custom", "Refused", "rtmp://127.0.0.1:" + std::to_string(closed) + "/live", "refusedkey"},
  };
  auto live = spawn_encoder(live_params(dests), feeder.audio());
  ASSERT_TRUE(live.session) << live.error;
  feeder.add(live.session);
  ASSERT_TRUE(wait_until([&] { return phase(*live.session) == StreamPhase::Live; }, seconds(30)));
  ASSERT_TRUE(wait_until([&] { return !live.session->status_copy().lost.empty(); }, seconds(30)));
  std::this_thread::sleep_for(seconds(3));
  StreamStatus st = live.session->status_copy();
  EXPECT_EQ(st.phase, StreamPhase::Live);
  EXPECT_EQ(st.lost, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(live.session->names[st.lost[0]], "Refused");
  for (const auto& line : st.log) {
    EXPECT_EQ(line.find("refusedkey"), std::string::npos) << line;
    EXPECT_EQ(line.find("goodkey"), std::string::npos) << line;
  }
  end_live_and_check(feeder, *live.session, receiver);
}

double longest_gap_s(const std::vector<double>& times) {
  double gap = 0.0;
  for (std::size_t i = 1; i < times.size(); ++i) gap = std::max(gap, times[i] - times[i - 1]);
  return gap;
}

TEST_F(EncoderE2E, ADestinationThatDoesNotAnswerHoldsTheStreamAndTheLossIsItsOwn) {
  // FFmpeg opens an SRT destination nobody listens on beside a working RTMP
  // one, and reads nothing for the seconds that takes. A still picture (a
  // slide) waits through that and keeps every slot; of a moving one, what the
  // queue cannot hold is given up. FFmpeg opens its destinations before its
  // first output, so what that costs, its backlog included, is the start's,
  // never a hold: the keep-up watch, fed as the window feeds it, never says
  // that the computer cannot keep up.
  for (const Content content : {Content::Still, Content::Moving}) {
    const char* what = content == Content::Still ? "still" : "moving";
    test::TempDir here;
    test::RtmpReceiver receiver(here.path() / "good.flv", "goodkey");
    ASSERT_TRUE(receiver.listening());
    const HeldLoopbackPort dead(HeldLoopbackPort::Kind::TcpAndUdp);  // held to the end: nobody answers there
    ASSERT_TRUE(dead.valid());
    const std::uint16_t closed = dead.port();
    Feeder feeder(1280, 720, content);
    const std::vector<Dest> dests = {
        {"custom", "Good", receiver.server(), "goodkey"},
        {"custom", "Nobody", "srt://127.0.0.1:" + std::to_string(closed), "?streamid=x"},
    };
    auto live = spawn_encoder(live_params(dests), feeder.audio());
    ASSERT_TRUE(live.session) << live.error;
    feeder.add(live.session);
    EncoderSession& s = *live.session;
    KeepUpWatch watch;
    std::set<KeepUp> verdicts;
    bool held_seen = false;
    StreamStatus status;  // as the watch last saw it
    const auto look = [&] {
      held_seen = held_seen || s.held();
      status = s.status_copy();
      KeepUpLook l;
      l.now = clock_now();
      l.losses = s.picture_losses();
      if (status.phase == StreamPhase::Live) {
        l.out_time = status.out_time;
        l.out_time_at = status.out_time_at;
      }
      l.live = true;
      l.held = s.held();
      l.lost = status.lost;
      verdicts.insert(watch.update(s.id, l));
      std::this_thread::sleep_for(milliseconds(20));  // as often as the window looks
    };
    ASSERT_TRUE(wait_until(
        [&] {
          look();
          return !status.lost.empty() && status.phase == StreamPhase::Live;
        },
        seconds(60)));
    // The SRT wait came before FFmpeg's first output: it is the start's, and
    // FFmpeg is never seen held up for it.
    EXPECT_FALSE(held_seen) << what << ": held after the first output";
    EXPECT_EQ(watch.holding(dests.size()), std::vector<std::uint64_t>{1}) << what << ": the SRT destination held it";
    // Long enough for FFmpeg to work off the hold's backlog and for the
    // watch's window to pass over all of it.
    const auto until = steady_clock::now() + seconds(8);
    wait_until([&] { look(); return steady_clock::now() > until; }, seconds(30));
    EXPECT_EQ(s.status_copy().lost, std::vector<std::uint64_t>{1}) << what;
    end_live_and_check(feeder, s, receiver);
    if (HasFatalFailure()) return;
    const std::vector<double> times = test::picture_times(receiver.output());
    const PictureLosses losses = s.picture_losses();
    std::printf("%s: %zu pictures over %.2f s, longest gap %.2f s; %llu lost, %llu of them while held, %llu in %llu "
                "stalls of the feeder; %llu repeats\n",
                what, times.size(), test::media_spans(receiver.output()).video_s, longest_gap_s(times),
                static_cast<unsigned long long>(losses.lost), static_cast<unsigned long long>(losses.held),
                static_cast<unsigned long long>(losses.stalled), static_cast<unsigned long long>(losses.stalls),
                static_cast<unsigned long long>(losses.repeats));
    EXPECT_EQ(losses.undecided, 0u) << what;
    if (content == Content::Still) {
      EXPECT_EQ(losses.lost, losses.stalled) << what << ": a slide waits through the hold-up and loses nothing";
    }
    // What was given up beside the feeder's own stalls is the destination's,
    // however loaded the machine. A machine so loaded that the feeder stalled
    // again and again is truly behind, and only it may be told so.
    EXPECT_LT(losses.computer_behind(), kLostToWarn) << what << ": what was lost is the destination's";
    if (losses.stalls < kLostToWarn) {
      EXPECT_EQ(verdicts.count(KeepUp::ComputerBehind), 0u) << what;
    }
  }
}

std::string rtmps_server(const test::TlsFront& front) {
  return "rtmps://127.0.0.1:" + std::to_string(front.port()) + "/live";
}

TEST_F(EncoderE2E, RtmpsSendsTheKeyOnlyToAServerWhoseCertificateChecksOut) {
  test::TestAuthority authority(dir.path());
  ASSERT_TRUE(authority.ok());
  const auto good = authority.issue("good", "IP:127.0.0.1");
  const auto misnamed = authority.issue("misnamed", "DNS:other.example");
  const auto unknown = test::self_signed(dir.path(), "unknown", "IP:127.0.0.1");
  ASSERT_TRUE(good && misnamed && unknown);
  // The trust FFmpeg checks against: the system's authorities plus the test's
  // own, in a folder whose name needs the tee muxer's escaping.
  const auto trust_dir = dir.path() / "trust: it's [ours] | yes";
  std::filesystem::create_directories(trust_dir);
  const auto trust = trust_dir / "authorities.pem";
  const auto system = system_trusted_authorities_file();
  test::write_file(trust, (system ? test::read_file(*system) + "\n" : std::string()) + test::read_file(authority.cert()));

  test::RtmpReceiver plain(dir.path() / "plain.flv", "plainkey");
  test::RtmpReceiver secure(dir.path() / "secure.flv", "securekey");
  test::RtmpReceiver impostor(dir.path() / "impostor.flv", "impostorkey");
  test::RtmpReceiver other_host(dir.path() / "other_host.flv", "otherhostkey");
  ASSERT_TRUE(plain.listening() && secure.listening() && impostor.listening() && other_host.listening());
  test::TlsFront secure_front(dir.path(), *good, secure.port());
  test::TlsFront impostor_front(dir.path(), *unknown, impostor.port());
  test::TlsFront other_host_front(dir.path(), *misnamed, other_host.port());
  ASSERT_TRUE(secure_front.listening() && impostor_front.listening() && other_host_front.listening());

  Feeder feeder(1280, 720);
  const std::vector<Dest> dests = {
      {"custom", "Plain", plain.server(), "plainkey"},
      {"custom", "Secure", rtmps_server(secure_front), "securekey"},
      {"custom", "Impostor", rtmps_server(impostor_front), "impostorkey"},
      {"custom", "Other host", rtmps_server(other_host_front), "otherhostkey"},
  };
  SessionParams params = live_params(dests);
  params.output_args = live_output_args(dests, trust);
  auto live = spawn_encoder(std::move(params), feeder.audio());
  ASSERT_TRUE(live.session) << live.error;
  feeder.add(live.session);
  ASSERT_TRUE(test::eventually([&] { return live.session->status_copy().lost.size() == 2; }, seconds(30)))
      << testing::PrintToString(live.session->status_copy().log);
  // The two honest servers keep receiving while the others are gone.
  const std::uint64_t frames_at_loss = live.session->status_copy().frames;
  ASSERT_TRUE(test::eventually([&] { return live.session->status_copy().frames >= frames_at_loss + 60; },
                               seconds(30)));
  StreamStatus st = live.session->status_copy();
  EXPECT_EQ(st.phase, StreamPhase::Live);
  EXPECT_THAT(st.lost, testing::UnorderedElementsAre(2u, 3u));
  EXPECT_THAT(st.unverified, testing::UnorderedElementsAre(2u, 3u));
  for (const auto& line : st.log) {
    for (const char* key : {"plainkey", "securekey", "impostorkey", "otherhostkey"})
      EXPECT_EQ(line.find(key), std::string::npos) << line;
  }
  stop_encoder(*live.session, feeder.audio());
  ASSERT_TRUE(wait_until([&] { return phase(*live.session) == StreamPhase::Ended; }, kEndWait));
  EXPECT_TRUE(plain.finish(10000));
  EXPECT_TRUE(secure.finish(10000));
  // Every picture handed over arrived at both (a loaded machine may have had
  // to drop some, and counted them).
  for (const auto* r : {&plain, &secure}) {
    const json flv = test::ffprobe_file(r->output());
    expect_stream_shape(flv, 1280, 720);
    expect_live_pictures_arrived(r->output(), flv, feeder, *live.session, 3);
  }
  // Nothing was ever published to the refused servers: the key never left.
  impostor.finish(1000);
  other_host.finish(1000);
  EXPECT_FALSE(std::filesystem::exists(impostor.output()));
  EXPECT_FALSE(std::filesystem::exists(other_host.output()));

  // The only destination refused: the session fails and says why in plain words.
  const std::vector<Dest> alone = {{"custom", "Impostor", rtmps_server(impostor_front), "impostorkey"}};
  SessionParams single = live_params(alone);
  single.output_args = live_output_args(alone, trust);
  auto failed = spawn_encoder(std::move(single), feeder.audio());
  ASSERT_TRUE(failed.session) << failed.error;
  feeder.add(failed.session);
  ASSERT_TRUE(wait_until([&] { return phase(*failed.session) == StreamPhase::Failed; }, seconds(30)));
  EXPECT_EQ(failed.session->status_copy().reason, kCertificateFailureReason);
}

// Pictures of the video track (track 1: the video is mapped first) in each
// complete fragment of a fragmented MP4, in file order. A fragment cut off by a
// kill is left out.
std::vector<std::uint32_t> video_pictures_per_fragment(const std::filesystem::path& file) {
  const std::string bytes = test::read_file(file);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  // Calls f(type, body start, body end) for each box in [from, to).
  auto boxes = [&](std::size_t from, std::size_t to, auto&& f) {
    while (from + 8 <= to) {
      const std::uint32_t size = u32(from);
      if (size < 8 || from + size > to) return;
      f(bytes.substr(from + 4, 4), from + 8, from + size);
      from += size;
    }
  };
  std::vector<std::uint32_t> out;
  boxes(0, bytes.size(), [&](const std::string& type, std::size_t b, std::size_t e) {
    if (type != "moof") return;
    std::uint32_t pictures = 0;
    boxes(b, e, [&](const std::string& t, std::size_t tb, std::size_t te) {
      if (t != "traf") return;
      std::uint32_t track = 0;
      boxes(tb, te, [&](const std::string& x, std::size_t xb, std::size_t xe) {
        // Both start with a version and flags word, then the track or the count.
        if (x == "tfhd" && xb + 8 <= xe) track = u32(xb + 4);
        if (x == "trun" && xb + 8 <= xe && track == 1) pictures += u32(xb + 4);
      });
    });
    out.push_back(pictures);
  });
  return out;
}

TEST_F(EncoderE2E, KilledRecordingLosesAtMostItsLastSecond) {
  // A still picture in silence makes so few bytes that nothing but time pushes
  // a fragment out before the next key frame, 2 s away; killed in the first
  // seconds, such a file used to hold only its header. FFmpeg is killed once it
  // has taken 2.5 s of pictures, however slow the machine. By then the encoder
  // (which holds up to about a second of pictures itself) has handed the file
  // well over a second of them, so the first fragment must be complete, and no
  // fragment may hold more than about a second: that is all a kill can lose
  // beyond what is inside the encoder.
  Feeder feeder(1280, 720, Content::Still);
  const auto file = dir.path() / "killed.mp4";
  auto rec = spawn_encoder(recording_params(file), feeder.audio());
  ASSERT_TRUE(rec.session) << rec.error;
  feeder.add(rec.session);
  ASSERT_TRUE(test::eventually([&] { return rec.session->status_copy().frames >= 75; }, seconds(60)))
      << rec.session->status_copy().frames;
  std::uint64_t acknowledged = 0;
  {
    std::lock_guard lock(rec.session->process->mutex);
    ASSERT_TRUE(rec.session->process->process);
    acknowledged = rec.session->status_copy().frames;
    ::kill(rec.session->process->process->pid(), SIGKILL);
  }
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Failed; }, seconds(10)));
  EXPECT_EQ(rec.session->status_copy().reason, "FFmpeg was ended by another program or the system");

  const json mp4 = test::ffprobe_file(file);
  ASSERT_FALSE(mp4.empty()) << "ffprobe cannot read the file at all: " << std::filesystem::file_size(file) << " bytes";
  expect_stream_shape(mp4, 1280, 720);
  const RunResult decoded =
      run_with_timeout({ffmpeg().path.string(), "-v", "error", "-i", file.string(), "-f", "null", "-"}, false, true,
                       60000);
  EXPECT_TRUE(decoded.success()) << decoded.err;
  if (const json* v = stream_of(mp4, "video")) {
    EXPECT_GE(packets(*v), 30) << acknowledged << " pictures taken before the kill";
  }
  const std::vector<std::uint32_t> fragments = video_pictures_per_fragment(file);
  ASSERT_FALSE(fragments.empty());
  for (std::uint32_t pictures : fragments) EXPECT_LE(pictures, 31u) << testing::PrintToString(fragments);
}

TEST_F(EncoderE2E, UnknownEncoderFailsWithFfmpegsOwnLine) {
  test::RtmpReceiver receiver(dir.path() / "never.flv", "se|cret[key]");
  ASSERT_TRUE(receiver.listening());
  Feeder feeder(1280, 720);
  const std::vector<Dest> dests = {{"custom", "A", receiver.server(), "se|cret[key]"},
                                   {"custom", "B", receiver.server(), "se|cret[key]2"}};
  SessionParams p = live_params(dests);
  p.encoder = "no_such_encoder";
  auto live = spawn_encoder(std::move(p), feeder.audio());
  ASSERT_TRUE(live.session) << live.error;
  feeder.add(live.session);
  ASSERT_TRUE(wait_until([&] { return phase(*live.session) == StreamPhase::Failed; }, seconds(20)));
  const StreamStatus st = live.session->status_copy();
  ASSERT_FALSE(st.log.empty());
  // FFmpeg 5.1 also prints "Guessed Channel Layout ..." on every start, and 7
  // says "Error opening output files: Encoder not found" after it; the reason
  // is FFmpeg's own line that says what went wrong.
  EXPECT_NE(std::find(st.log.begin(), st.log.end(), st.reason), st.log.end()) << st.reason;
  EXPECT_NE(st.reason.find("no_such_encoder"), std::string::npos) << st.reason;
  for (const auto& line : st.log) {
    EXPECT_EQ(line.find("cret"), std::string::npos) << line;
  }
}

TEST_F(EncoderE2E, PausedTimeIsLeftOutOfTheRecording) {
  Feeder feeder(1280, 720);
  const auto file = dir.path() / "paused.mp4";
  auto rec = spawn_encoder(recording_params(file), feeder.audio());
  ASSERT_TRUE(rec.session) << rec.error;
  feeder.add(rec.session);
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Live; }, seconds(30)));
  std::this_thread::sleep_for(seconds(2));
  const double before_pause = clock_seconds();
  set_encoder_paused(*rec.session, true);
  const double after_pause = clock_seconds();
  std::this_thread::sleep_for(seconds(3));
  const double before_resume = clock_seconds();
  set_encoder_paused(*rec.session, false);
  const double after_resume = clock_seconds();
  std::this_thread::sleep_for(seconds(2));
  const double stopped_at = clock_seconds();
  stop_encoder(*rec.session, feeder.audio());
  ASSERT_TRUE(wait_until([&] { return phase(*rec.session) == StreamPhase::Ended; }, kEndWait));
  const StreamStatus st = rec.session->status_copy();
  // A loaded machine may oversleep: the pause is held against the clock around the two calls.
  EXPECT_GE(seconds_of(st.paused_total), before_resume - after_pause);
  EXPECT_LE(seconds_of(st.paused_total), after_resume - before_pause);
  // The sound and pictures start when FFmpeg opens its sound input, which can
  // be well before it reports its first frame on a loaded machine.
  ASSERT_TRUE(rec.session->pacing.start());
  const double ran_s = stopped_at - std::chrono::duration<double>(*rec.session->pacing.start()).count();
  const json mp4 = test::ffprobe_file(file);
  expect_stream_shape(mp4, 1280, 720);
  if (const json* v = stream_of(mp4, "video")) {
    EXPECT_NEAR(packets(*v), handed_over(*rec.session), 2);
    EXPECT_NEAR(test::media_spans(file).video_s, ran_s - seconds_of(st.paused_total), 0.3) << "the pause must not be in the file";
  }
  expect_every_tick_recorded(mp4, feeder, *rec.session);
  EXPECT_GT(duration_s(mp4), 3.0);
}

}  // namespace
}  // namespace vesperine
