#include "stream/encoder_session.h"
#include "stream/keep_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "audio/mixer.h"
#include "engine/compositor_thread.h"
#include "platform/net.h"
#include "support/loopback.h"
#include "support/test_env.h"
#ifndef _WIN32
#include "support/rtmp_receiver.h"
#endif

namespace vesperine {
namespace {

using namespace std::chrono;

// ---- Progress and message lines ----

TEST(ProgressLines, Table) {
  struct Case {
    const char* line;
    std::uint64_t frames;
    float fps, bitrate, speed;
    StreamPhase phase;
  };
  // Applied in order to one status.
  const Case cases[] = {
      {"frame=0", 0, 0, 0, 0, StreamPhase::Starting},
      {"fps=0.00", 0, 0, 0, 0, StreamPhase::Starting},
      {"frame=12", 12, 0, 0, 0, StreamPhase::Live},
      {"  fps= 29.97 ", 12, 29.97f, 0, 0, StreamPhase::Live},
      {"bitrate= 3000.5kbits/s", 12, 29.97f, 3000.5f, 0, StreamPhase::Live},
      {"speed=1.01x", 12, 29.97f, 3000.5f, 1.01f, StreamPhase::Live},
      {"frame=abc", 12, 29.97f, 3000.5f, 1.01f, StreamPhase::Live},
      {"frame=+", 12, 29.97f, 3000.5f, 1.01f, StreamPhase::Live},
      {"frame=99999999999999999999999", 12, 29.97f, 3000.5f, 1.01f, StreamPhase::Live},
      {"frame=+40", 40, 29.97f, 3000.5f, 1.01f, StreamPhase::Live},
      {"bitrate=N/A", 40, 29.97f, 0, 1.01f, StreamPhase::Live},
      {"speed=N/A", 40, 29.97f, 0, 0, StreamPhase::Live},
      {"bitrate=100kbits/skbits/s", 40, 29.97f, 100, 0, StreamPhase::Live},
      {"speed=2xx", 40, 29.97f, 100, 2, StreamPhase::Live},
      {"progress=continue", 40, 29.97f, 100, 2, StreamPhase::Live},
      {"no equals sign", 40, 29.97f, 100, 2, StreamPhase::Live},
      {"FPS=5", 40, 29.97f, 100, 2, StreamPhase::Live},
  };
  StreamStatus s;
  for (const auto& c : cases) {
    apply_progress_line(s, c.line);
    EXPECT_EQ(s.frames, c.frames) << c.line;
    EXPECT_FLOAT_EQ(s.fps, c.fps) << c.line;
    EXPECT_FLOAT_EQ(s.bitrate_kbps, c.bitrate) << c.line;
    EXPECT_FLOAT_EQ(s.speed, c.speed) << c.line;
    EXPECT_EQ(s.phase, c.phase) << c.line;
  }
  StreamStatus stopping;
  stopping.phase = StreamPhase::Stopping;
  apply_progress_line(stopping, "frame=5");
  EXPECT_EQ(stopping.phase, StreamPhase::Stopping);
}

TEST(LogLines, LostOutputsAndTheSixtyLineLimit) {
  StreamStatus s;
  apply_log_line(s, "[tee @ 0x1] Slave muxer #1 failed: Connection refused, continuing with 1/2 slaves.");
  apply_log_line(s, "again Slave muxer #1 failed");
  apply_log_line(s, "Slave muxer #0 failed");
  apply_log_line(s, "Slave muxer #x no digit");
  apply_log_line(s, "Slave muxer #99999999999999999999999 too big");
  apply_log_line(s, "");
  EXPECT_EQ(s.lost, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(s.log.size(), 5u);
  for (int i = 0; i < 70; ++i) apply_log_line(s, "line " + std::to_string(i));
  EXPECT_EQ(s.log.size(), 60u);
  EXPECT_EQ(s.log.front(), "line 10");
  EXPECT_EQ(s.log.back(), "line 69");
}

TEST(LogLines, ARefusedCertificateIsTiedToTheOutputReportedNext) {
  struct Case {
    const char* line;
    bool certificate;
  };
  const Case lines[] = {
      {"[tls @ 0x1] Peer certificate failed verification", true},  // GnuTLS: no trusted authority
      {"[rtmps @ 0x2] Cannot open connection tls://127.0.0.1:19445", false},
      {"[tee @ 0x3] Slave muxer #0 failed: Input/output error, continuing with 3/4 slaves.", false},
      {"[tls @ 0x4] IO error: Connection reset by peer", false},
      {"[tee @ 0x3] Slave muxer #1 failed: Connection reset by peer, continuing with 2/4 slaves.", false},
      {"[tls @ 0x5] The certificate's owner does not match hostname 127.0.0.1", true},  // GnuTLS: wrong host
      {"[tee @ 0x3] Slave muxer #3 failed: Input/output error, continuing with 1/4 slaves.", false},
  };
  StreamStatus s;
  for (const auto& c : lines) {
    EXPECT_EQ(is_certificate_failure_line(c.line), c.certificate) << c.line;
    apply_log_line(s, c.line);
  }
  EXPECT_EQ(s.lost, (std::vector<std::uint64_t>{0, 1, 3}));
  EXPECT_EQ(s.unverified, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_FALSE(s.certificate_refused);
  EXPECT_EQ(session_failure_reason(s), s.log.back()) << "every refusal was tied to an output";
  EXPECT_TRUE(is_certificate_failure_line("[tls @ 0x6] error:0A000086:SSL routines::certificate verify failed"));
  EXPECT_TRUE(is_certificate_failure_line("[tls @ 0x7] Unable to verify peer certificate: x"));

  // A single output has no tee lines: the refusal is the session's reason.
  StreamStatus single;
  apply_log_line(single, "[tls @ 0x1] Peer certificate failed verification");
  apply_log_line(single, "rtmps://127.0.0.1:443/live/\u2022\u2022\u2022\u2022: Input/output error");
  EXPECT_TRUE(single.lost.empty());
  EXPECT_EQ(session_failure_reason(single), kCertificateFailureReason);
}

// What FFmpeg said of its end is noted as each line is read: a full disk
// said long before its last lines still reads as a full disk, whatever it
// exited with, and a signal from outside reads as such.
TEST(LogLines, WhyARecordingFailedIsJudgedFromWhatItsLinesSaid) {
  const std::string disk_full = "the disk it is saved on is full. Make room on it before the next recording";
  const std::string ended = "FFmpeg was ended by another program or the system before it had finished the file";
  const ExitStatus clean{true, 0, 0}, code_1{true, 1, 0}, code_255{true, 255, 0};
  const ExitStatus term{false, 0, 15}, kill{false, 0, 9}, segv{false, 0, 11};
  const std::vector<std::string> filler(kKeptLogLines, "[aac @ 0x55] Queue input is backward in time");
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::optional<ExitStatus> exit;
    std::optional<std::string> failure;
  } cases[] = {
      {"clean", {}, clean, std::nullopt},
      {"not known how it ended", {}, std::nullopt, std::nullopt},
      {"a full disk, exit 0", {"[mp4 @ 0x55] Error writing trailer of S.mp4: No space left on device"}, clean,
       disk_full},
      {"a quota, killed", {"av_interleaved_write_frame(): Disk quota exceeded"}, std::nullopt, disk_full},
      {"a write error, exit 0", {"[out#0/mp4 @ 0x55] Error closing file S.mp4: Input/output error"}, clean,
       "FFmpeg could not write the file ([out#0/mp4 @ 0x55] Error closing file S.mp4: Input/output error)"},
      {"an error", {"Conversion failed!"}, code_1, "FFmpeg ended with an error (Conversion failed!)"},
      {"an error, no words", {}, code_1, "FFmpeg ended with an error (code 1)"},
      {"terminated: FFmpeg says so", {"Exiting normally, received signal 15."}, code_255, ended},
      {"interrupted: FFmpeg says so", {"Exiting normally, received signal 2."}, code_255, ended},
      {"terminated", {}, term, ended},
      {"killed", {}, kill, ended},
      {"a crash", {}, segv, "FFmpeg stopped unexpectedly before it had finished the file"},
  };
  for (const auto& c : cases) {
    // FFmpeg's newest line is the reason for an error exit; the rest are facts.
    const bool fact = !(c.exit && c.exit->exited && c.exit->code == 1);
    for (const bool buried : {false, fact}) {
      StreamStatus s;
      for (const std::string& line : c.lines) apply_log_line(s, line);
      if (buried) {
        for (const std::string& line : filler) apply_log_line(s, line);
      }
      EXPECT_EQ(finish_failure_reason(c.exit, s), c.failure) << c.what << (buried ? ", 60 lines later" : "");
    }
  }
  // The live stream's reason: a signal from outside is said so, not as FFmpeg's line.
  StreamStatus live;
  apply_log_line(live, "Exiting normally, received signal 15.");
  EXPECT_EQ(session_failure_reason(live), "FFmpeg was ended by another program or the system");
}

TEST(LogLines, KeysMaskedInEveryForm) {
  const std::string bullets = "\u2022\u2022\u2022\u2022";
  const auto forms = key_mask_forms({"abc", "live|key", "live|key2", "abcd"});
  // Longest first, the tee-escaped form of a key beside it, short keys left out.
  EXPECT_EQ(forms, (std::vector<std::string>{"live\\|key2", "live\\|key", "live|key2", "live|key", "abcd"}));
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"rtmp://h/app/live|key2 failed", "rtmp://h/app/" + bullets + " failed"},
      {"Slave '[f=flv:onfail=ignore]rtmp://h/live\\|key': error", "Slave '[f=flv:onfail=ignore]rtmp://h/" + bullets + "': error"},
      {"abcd abcdabcd abc", bullets + " " + bullets + bullets + " abc"},
      {"nothing secret", "nothing secret"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_stream_keys(c.in, forms), c.out) << c.in;
}

TEST(LogLines, FailureReasonSkipsHarmlessWarnings) {
  EXPECT_EQ(encoder_failure_reason({}), "The encoder stopped");
  EXPECT_EQ(encoder_failure_reason({"a", "b"}), "b");
  EXPECT_EQ(encoder_failure_reason({"Unknown encoder 'x'", "Guessed Channel Layout for Input Stream #0.0 : stereo"}),
            "Unknown encoder 'x'");
  EXPECT_EQ(encoder_failure_reason({"Guessed Channel Layout for Input Stream #0.0 : stereo"}), "The encoder stopped");
  // FFmpeg 7 goes on after the line that says what went wrong.
  EXPECT_EQ(encoder_failure_reason({"[vost#0:0 @ 0x55] Unknown encoder 'x'", "[vost#0:0 @ 0x55] Error selecting an encoder",
                                    "Error opening output file -.", "Error opening output files: Encoder not found"}),
            "[vost#0:0 @ 0x55] Unknown encoder 'x'");
  EXPECT_EQ(encoder_failure_reason({"[out#0/flv @ 0x55] Error opening output rtmp://h/live/k: Connection refused",
                                    "Error opening output file rtmp://h/live/k.",
                                    "Error opening output files: Connection refused", "Conversion failed!"}),
            "[out#0/flv @ 0x55] Error opening output rtmp://h/live/k: Connection refused");
  EXPECT_EQ(encoder_failure_reason({"Conversion failed!"}), "Conversion failed!") << "better than nothing";
}

TEST(Session, NumbersCountUp) {
  const auto a = next_session_id();
  EXPECT_EQ(next_session_id(), a + 1);
}

// ---- Pacing, pause and stop on a session without FFmpeg ----

struct BareSession {
  std::shared_ptr<EncoderSession> s = std::make_shared<EncoderSession>();
  Receiver<TimedPicture> rx;
  StreamPicture picture;

  explicit BareSession(bool recording = false) {
    s->width = 4;
    s->height = 2;
    if (recording) s->file = "/nonexistent/Service.mp4";
    s->status = std::make_shared<SharedStreamStatus>();
    s->running = std::make_shared<std::atomic<bool>>(true);
    s->paused = std::make_shared<std::atomic<bool>>(false);
    s->sound_lost = std::make_shared<std::atomic<std::uint64_t>>(0);
    s->process = std::make_shared<ProcessSlot>();
    auto [tx, r] = make_channel<TimedPicture>(kPictureChannelSize);
    s->pacing = PicturePacer(std::move(tx));
    rx = std::move(r);
    picture = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 7);
  }
  // Puts the session's sound sink into `audio`'s list, connected, as
  // spawn_encoder does; gives the end its sound writer reads.
  Receiver<SoundBlock> attach(AudioEngine& audio) {
    AudioSinkEnds sink = make_audio_sink(s->id, !s->file.has_value());
    sink.sink.running->store(true);
    s->share_sink(sink.sink);
    audio.add_audio_sink(std::move(sink.sink));
    return std::move(sink.blocks);
  }
  // The slots of the pictures queued since the last call.
  std::vector<std::uint64_t> drain() {
    std::vector<std::uint64_t> slots;
    TimedPicture p;
    while (rx.try_recv(p) == RecvStatus::Received) slots.push_back(p.slot);
    return slots;
  }
};

using Slots = std::vector<std::uint64_t>;
constexpr std::int64_t kTickNs = CompositorLoop::kTickPeriodNs;  // a hair short of 1/30 s, as the compositor's

// The live stream's sound leaves `amount_ns` out at `at_ns`, as the mixer does.
void leave_out(EncoderSession& s, std::int64_t at_ns, std::int64_t amount_ns) {
  s.left_out_times->add(at_ns, amount_ns);
  s.left_out_ns->fetch_add(amount_ns);
}

// A tick on time: its picture pushed the moment it was due.
void push_now(EncoderSession& s, const StreamPicture& picture) { s.push_stream_frame(picture, clock_nanoseconds()); }

TEST(Pacing, EveryTickOfAJitteryLoopGetsItsOwnSlot) {
  // The compositor's wake-ups are late by whatever the system's timer and the
  // drawing take (on Windows up to a 15.6 ms timer step): its ticks sit on the
  // slots' boundaries. Each tick's picture must still reach the channel, in
  // its own slot, and nothing be counted as given up.
  struct Case {
    const char* what;
    std::vector<std::int64_t> late_ms;  // repeated over the ticks
  };
  const Case cases[] = {
      {"on time", {0}},
      {"a steady 2 ms", {2}},
      {"3, 1, 5, 2, 4 ms", {3, 1, 5, 2, 4}},
      {"drawing time 0-6 ms", {0, 6, 1, 5, 2, 4, 3}},
      {"a coarse timer", {0, 15, 16, 1, 8, 15, 0, 16}},
      {"up to 16 ms, any order", {16, 0, 12, 3, 16, 9, 1, 14, 7, 0, 11, 5}},
  };
  for (const Case& c : cases) {
    test::ScopedManualClock clock;
    clock->set_seconds(50.0);
    const std::int64_t t0 = clock_nanoseconds();
    BareSession b;
    Slots got;
    for (int i = 0; i < 300; ++i) {
      const std::int64_t due = t0 + i * kTickNs;
      clock->advance_ns(due + c.late_ms[i % c.late_ms.size()] * 1'000'000 - clock_nanoseconds());
      b.s->push_stream_frame(b.picture, due);
      for (std::uint64_t slot : b.drain()) got.push_back(slot);
    }
    Slots every(300);
    for (std::uint64_t i = 0; i < 300; ++i) every[i] = i;
    EXPECT_EQ(got, every) << c.what;
    EXPECT_EQ(b.s->picture_losses().lost, 0u) << c.what;
    EXPECT_EQ(b.s->pacing.pictures_sent(), 300u) << c.what;
  }
}

TEST(Pacing, TheRealLoopOnAJitteryClockHandsOverEveryPicture) {
  // The compositor loop itself, its sleeps overslept by up to 16 ms and its
  // drawing taking time, with a real session in the engine's list.
  test::ScopedManualClock clock;
  LiveState live;
  live.canvas = CanvasSize{4, 2};
  SharedEngine engine = engine_new(std::move(live), EngineServices{});
  CompositorLoop loop(engine, nullptr);
  BareSession b;
  b.s->running->store(false);  // not yet connected when it joins
  engine_add_session(*engine, b.s);
  const std::int64_t late_ms[] = {3, 1, 5, 2, 4, 16, 0, 9, 15, 7};
  int n = 0;
  const TickSleeper oversleep = [&](std::int64_t deadline_ns) {
    clock->advance_ns(deadline_ns + late_ms[n % std::size(late_ms)] * 1'000'000 - clock_nanoseconds());
  };
  loop.tick(oversleep);  // the first picture is published by this tick
  b.s->running->store(true);
  std::size_t got = 0;
  for (n = 0; n < 300; ++n) {
    loop.tick(oversleep);
    got += b.drain().size();
  }
  EXPECT_EQ(got, 300u);
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

TEST(Pacing, OnlyTheRightSizeIsSentAndNothingBeforeTheSoundInput) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  BareSession b;
  b.s->running->store(false);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{}) << "nothing before the sound input is connected";
  EXPECT_FALSE(b.s->pacing.start());

  b.s->running->store(true);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{0});
  EXPECT_EQ(b.s->pacing.start(), Nanoseconds(100'000'000'000));
  // A picture of another size would shift every later picture in FFmpeg's input.
  clock->advance_ns(kTickNs);
  b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(5, 0), clock_nanoseconds());
  b.s->push_stream_frame(nullptr, clock_nanoseconds());
  EXPECT_EQ(b.drain(), Slots{});
}

TEST(Pacing, SlotsNoTickCameForAreCountedAsLost) {
  // The compositor stalled past its catch-up limit and restarted from the
  // present: the slots in between get no picture, and the operator is told;
  // unless the picture stayed the same, which the viewers see there anyway.
  for (const bool moving : {true, false}) {
    test::ScopedManualClock clock;
    BareSession b;
    const auto picture = [&](int n) {
      return moving ? std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, n) : b.picture;
    };
    push_now(*b.s, picture(1));
    clock->advance_ns(kTickNs);
    push_now(*b.s, picture(2));
    clock->advance_seconds(0.2);
    push_now(*b.s, picture(3));
    EXPECT_EQ(b.drain(), (Slots{0, 1, 7}));
    EXPECT_EQ(b.s->picture_losses().lost, moving ? 5u : 0u);
    EXPECT_EQ(b.s->picture_losses().repeats, moving ? 0u : 5u);
    // Either way they are slots no tick came for, as the counts of what
    // arrived are checked against.
    EXPECT_EQ(b.s->pacing.slots_without_tick(), 5u);
    EXPECT_EQ(b.s->pacing.slots_stalled(), moving ? 5u : 0u);
  }
}

TEST(Pacing, AnEncoderThatFallsBehindLosesPicturesNotTime) {
  // FFmpeg takes no new picture for 3 s while it still works on what it has
  // (its output time moves): the channel fills, and each picture it has no
  // room for is given up and counted, as the computer's. When FFmpeg takes
  // pictures again, the next one carries its own time, not the time of the
  // first one given up.
  test::ScopedManualClock clock;
  BareSession b;
  for (int i = 0; i < 90; ++i) {
    b.s->feed->timeline.output_moved(Nanoseconds(clock_nanoseconds()), false);
    // A moving picture: each tick a new one.
    b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, i), clock_nanoseconds());
    clock->advance_ns(kTickNs);
  }
  EXPECT_EQ(b.drain().size(), kPictureChannelSize);
  // The last one waits for room; the others the channel had none for are given up.
  EXPECT_EQ(b.s->picture_losses().lost, 90u - kPictureChannelSize - 1);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), (Slots{89, 90}));
  EXPECT_EQ(b.s->pacing.pictures_sent(), kPictureChannelSize + 2);
  EXPECT_EQ(b.s->picture_losses().held, 0u) << "no write was held up";
}

TEST(Pacing, AStillPictureWaitsThroughAHoldUpAndKeepsEverySlot) {
  // FFmpeg reads nothing for 3 s (it opens a destination that does not
  // answer). The channel fills; a picture that stays the same waits for room,
  // covering every slot it waited through, with no more memory than one
  // reference. A different picture coming in the meantime is given up.
  test::ScopedManualClock clock;
  BareSession b;
  for (int i = 0; i < 90; ++i) {
    push_now(*b.s, b.picture);
    clock->advance_ns(kTickNs);
  }
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
  EXPECT_EQ(b.drain().size(), kPictureChannelSize);
  push_now(*b.s, b.picture);
  TimedPicture p;
  ASSERT_EQ(b.rx.try_recv(p), RecvStatus::Received);
  EXPECT_EQ(p.slot, kPictureChannelSize);
  EXPECT_EQ(p.count, 91u - kPictureChannelSize) << "the waiting picture covers every slot up to now";
  EXPECT_EQ(p.picture, b.picture) << "a reference, not a copy";
  EXPECT_EQ(b.s->pacing.pictures_sent(), 91u);

  // Full again: the still picture waits; then another picture comes.
  for (std::size_t i = 0; i < kPictureChannelSize; ++i) {
    clock->advance_ns(kTickNs);
    push_now(*b.s, b.picture);
  }
  clock->advance_ns(kTickNs);
  push_now(*b.s, b.picture);  // waits
  clock->advance_ns(kTickNs);
  const StreamPicture other = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 1);
  push_now(*b.s, other);  // the waiting one is given up; this one waits
  EXPECT_EQ(b.s->picture_losses().lost, 1u);
  b.drain();
  clock->advance_ns(kTickNs);
  push_now(*b.s, other);
  ASSERT_EQ(b.rx.try_recv(p), RecvStatus::Received);
  EXPECT_EQ(p.picture, other);
  EXPECT_EQ(p.count, 2u);
}

TEST(Pacing, PauseHoldsPicturesAndLeavesNoBurst) {
  test::ScopedManualClock clock;
  clock->set_seconds(10.0);
  BareSession b;
  b.s->status->value.started = 10s;
  push_now(*b.s, b.picture);
  b.drain();
  set_encoder_paused(*b.s, true);
  clock->advance_seconds(30.0);
  set_encoder_paused(*b.s, true);  // twice: the first start is kept
  EXPECT_EQ(b.s->status_copy().paused_at, 10s);
  clock->advance_seconds(30.0);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{}) << "nothing while paused";
  EXPECT_EQ(stream_elapsed(b.s->status_copy(), clock_now()), 0s);
  set_encoder_paused(*b.s, false);
  set_encoder_paused(*b.s, false);  // twice: counted once
  StreamStatus st = b.s->status_copy();
  EXPECT_EQ(st.paused_total, 60s);
  EXPECT_FALSE(st.paused_at);
  clock->advance_ns(kTickNs);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{1}) << "the paused time is left out of the pictures' times";
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

// What the live stream's sound left out to stay live, its pictures leave out
// too, as they leave out a pause: the two stay in step, and so does the
// picture that stands at the stop.
TEST(Pacing, TimeTheLiveSoundLeftOutIsLeftOutOfThePictures) {
  test::ScopedManualClock clock;
  clock->set_seconds(10.0);
  BareSession b;
  push_now(*b.s, b.picture);
  for (int i = 0; i < 29; ++i) {
    clock->advance_ns(kTickNs);
    push_now(*b.s, b.picture);
  }
  EXPECT_EQ(b.drain().back(), 29u);
  // A second in which the sound could not go out: all of it left out.
  for (int i = 0; i < 30; ++i) {
    clock->advance_ns(kTickNs);
    leave_out(*b.s, clock_nanoseconds(), kTickNs);
    push_now(*b.s, b.picture);
  }
  EXPECT_EQ(b.drain(), Slots{}) << "no slot for time that is not in the stream";
  clock->advance_ns(kTickNs);
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{30}) << "the stream goes on where its sound does";
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
  auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
  stop_encoder(*b.s, *audio);
  EXPECT_NEAR(seconds_of(b.s->status_copy().stream_at_stop).value_or(0.0), 31.0 / kPicturesPerSecond, 1e-6)
      << "the picture at the stop stands at the sound's end";
}

// A compositor tick that ran late, while the sound was being left out, takes
// what was left out by the time it was due: its picture stands where the
// sound of that moment does, not as far back as the leaving out that went on
// meanwhile (it would land in a slot already taken and be given up, and the
// stream's pictures run ahead of its sound for as long as that went on).
TEST(Pacing, ALateTickTakesTheTimeLeftOutByWhenItWasDue) {
  test::ScopedManualClock clock;
  clock->set_seconds(10.0);
  BareSession b;
  for (int i = 0; i < 30; ++i) {
    push_now(*b.s, b.picture);
    clock->advance_ns(kTickNs);
  }
  EXPECT_EQ(b.drain().back(), 29u);
  // The next tick (slot 30) is due now but runs 0.5 s late; the sound is left
  // out from 0.2 s on, 10 ms at a time.
  const std::int64_t due_ns = clock_nanoseconds();
  for (int ms = 200; ms < 500; ms += 10) leave_out(*b.s, due_ns + ms * 1'000'000, 10'000'000);
  clock->advance_seconds(0.5);
  b.s->push_stream_frame(b.picture, due_ns);
  EXPECT_EQ(b.drain(), Slots{30}) << "the late tick keeps the slot of when it was due";
  // The next tick on time leaves out all 0.3 s: slot 30 + 15 - 9.
  push_now(*b.s, b.picture);
  EXPECT_EQ(b.drain(), Slots{36});
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

// The compositor stalls for half a second while the mixer leaves some of that
// time out of the live sound: the slots the time left out does not explain
// are in the stream with no picture of their own, and are lost, as in a stall
// with nothing left out.
TEST(Pacing, AStallWhileTimeIsLeftOutLosesTheSlotsTheTimeLeftOutDoesNotCover) {
  const struct {
    int left_out_ms;
    Slots slots;  // of the tick after the stall
    std::uint64_t lost;
  } cases[] = {
      {0, {45}, 15},
      {100, {42}, 12},
      {300, {36}, 6},
      {500, {30}, 0},
      {600, {}, 0},  // more than the stall: its slot is taken, the picture before stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left_out_ms);
    test::ScopedManualClock clock;
    clock->set_seconds(10.0);
    const std::int64_t t0 = clock_nanoseconds();
    BareSession b;
    const auto picture = [](int n) { return std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, n); };
    for (int i = 0; i < 30; ++i) {
      clock->advance_ns(t0 + i * kTickNs - clock_nanoseconds());
      b.s->push_stream_frame(picture(i), t0 + i * kTickNs);
    }
    EXPECT_EQ(b.drain().back(), 29u);
    // Fifteen ticks never come; the sound is left out 10 ms at a time meanwhile.
    for (int ms = 0; ms < c.left_out_ms; ms += 10) {
      leave_out(*b.s, t0 + 29 * kTickNs + (10 + ms) * 1'000'000, 10'000'000);
    }
    clock->advance_ns(t0 + 45 * kTickNs - clock_nanoseconds());
    b.s->push_stream_frame(picture(45), t0 + 45 * kTickNs);
    EXPECT_EQ(b.drain(), c.slots);
    EXPECT_EQ(b.s->picture_losses().lost, c.lost);
    EXPECT_EQ(b.s->pacing.slots_stalled(), c.lost);
  }
}

// A jittering loop that stalls again and again, while the mixer leaves time
// out in stretches of its own: every slot the pictures that really reach the
// channel leave empty is one counted as lost, and none is counted that holds
// a picture.
TEST(Pacing, AJitteryLoopStallingWhileTimeIsLeftOutCountsEverySlotItLeavesEmpty) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    test::ScopedManualClock clock;
    clock->set_seconds(10.0);
    const std::int64_t t0 = clock_nanoseconds();
    constexpr std::int64_t kMs = 1'000'000;
    BareSession b;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> late_ms(0, 16), stall_ticks(2, 30), run_ticks(5, 60), left_ms(0, 800);
    std::set<std::uint64_t> arrived;
    std::int64_t block_ns = t0;  // the mixer's next block, due every 10 ms
    std::int64_t leave_until_ns = t0;
    int n = 0;
    for (std::int64_t tick = 0; tick < 900;) {
      for (std::int64_t i = run_ticks(random); i > 0; --i, ++tick) {
        const std::int64_t due = t0 + tick * kTickNs;
        const std::int64_t ran = due + late_ms(random) * kMs;
        // The mixer, on time up to when the tick runs, leaving out what falls in its stretch.
        for (; block_ns + 10 * kMs <= ran; block_ns += 10 * kMs) {
          if (block_ns < leave_until_ns) leave_out(*b.s, block_ns + 10 * kMs, 10 * kMs);
        }
        clock->advance_ns(std::max<std::int64_t>(0, ran - clock_nanoseconds()));
        b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, static_cast<std::uint8_t>(++n)),
                               due);
        for (std::uint64_t slot : b.drain()) arrived.insert(slot);
      }
      // A stall, with a stretch of leaving out that begins in it.
      const std::int64_t stall = stall_ticks(random);
      leave_until_ns = t0 + (tick + stall / 2) * kTickNs + left_ms(random) * kMs;
      tick += stall;
    }
    ASSERT_FALSE(arrived.empty());
    const std::uint64_t empty = *arrived.rbegin() + 1 - arrived.size();
    EXPECT_EQ(b.s->picture_losses().lost, empty) << "slots left with no picture of their own";
    EXPECT_GT(empty, 0u);
  }
}

// The stop comes while the compositor runs late: the newest picture stands
// from its slot to the stop's, as the sound runs on to the stop, and the
// slots no tick came for are counted (the same picture stood there), on the
// live stream as on a recording.
TEST(Pacing, SlotsTheCompositorHadNotTickedForAtTheStopAreCounted) {
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "live");
    test::ScopedManualClock clock;
    clock->set_seconds(10.0);
    const std::int64_t t0 = clock_nanoseconds();
    BareSession b(recording);
    for (int i = 0; i < 30; ++i) {
      clock->advance_ns(t0 + i * kTickNs - clock_nanoseconds());
      b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, i), t0 + i * kTickNs);
    }
    // The stop halfway through slot 41: no tick came for slots 30 to 40.
    clock->advance_ns(t0 + 41 * kTickNs + kTickNs / 2 - clock_nanoseconds());
    auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
    stop_encoder(*b.s, *audio);
    EXPECT_NEAR(seconds_of(b.s->status_copy().stream_at_stop).value_or(0.0), 42.0 / kPicturesPerSecond, 1e-6);
    const PictureLosses losses = b.s->picture_losses();
    EXPECT_EQ(losses.lost, 0u);
    EXPECT_EQ(losses.repeats, 11u);
  }
}

// A real loop: the compositor's ticks run late by a jittering few
// milliseconds (up to a Windows timer step) and once stall for half a second
// into the time the mixer leaves a second of sound out, block by block, on
// time, and catch up. Every tick's picture must arrive in the slot where the sound of its
// due time stands (one picture a slot, the first; the rest are repeats), and
// none be lost. Counted on what the channel really carries.
TEST(Pacing, AJitteryLoopKeepsItsPicturesWithTheSoundWhileTimeIsLeftOut) {
  test::ScopedManualClock clock;
  clock->set_seconds(10.0);
  BareSession b;
  const std::int64_t start_ns = clock_nanoseconds();
  constexpr std::int64_t kMs = 1'000'000;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> jitter_ns(0, 16 * kMs);
  // The ticks, each with when it was due and when it ran.
  struct Tick {
    std::int64_t due_ns, ran_ns;
  };
  std::vector<Tick> ticks;
  std::int64_t ran_ns = start_ns;
  for (int i = 0; i < 150; ++i) {  // five seconds
    const std::int64_t due_ns = start_ns + i * kTickNs;
    ran_ns = std::max(ran_ns, due_ns + jitter_ns(random));
    // A stall from 1.7 s, into the leaving out: the ticks due meanwhile all run at 2.2 s.
    if (due_ns >= start_ns + 1700 * kMs && due_ns < start_ns + 2200 * kMs) ran_ns = std::max(ran_ns, start_ns + 2200 * kMs);
    ticks.push_back({due_ns, ran_ns});
  }
  // The sound left out from 2 s to 3 s, a 10 ms block at each block's due time.
  const auto left_out_by_ns = [&](std::int64_t at_ns) {
    const std::int64_t from = start_ns + 2000 * kMs, to = start_ns + 3000 * kMs;
    if (at_ns < from) return std::int64_t{0};
    return (std::min(at_ns, to - 10 * kMs) - from) / (10 * kMs) * (10 * kMs) + 10 * kMs;
  };
  std::int64_t block_ns = start_ns + 2000 * kMs;
  // Each slot with the tick whose picture it carries.
  std::vector<std::pair<std::uint64_t, std::size_t>> expected, got;
  std::uint64_t next_slot = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const Tick& t = ticks[i];
    // The mixer, on time, up to when this tick runs.
    for (; block_ns < start_ns + 3000 * kMs && block_ns <= t.ran_ns; block_ns += 10 * kMs) {
      leave_out(*b.s, block_ns, 10 * kMs);
    }
    clock->advance_ns(t.ran_ns - clock_nanoseconds());
    b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, static_cast<std::uint8_t>(i)),
                           t.due_ns);
    const std::uint64_t slot = slot_at(Nanoseconds(t.due_ns - start_ns - left_out_by_ns(t.due_ns)));
    if (expected.empty() || slot >= next_slot) {
      expected.emplace_back(slot, i);
      next_slot = slot + 1;
    }
    TimedPicture p;
    while (b.rx.try_recv(p) == RecvStatus::Received) got.emplace_back(p.slot, (*p.picture)[0]);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

// The moments left out are found by when they were, also once more have
// been left out than are kept.
TEST(Pacing, TheTimesLeftOutAreFoundByWhenTheyWere) {
  LeftOutTimes times;
  EXPECT_EQ(times.total_by(0), 0);
  const std::int64_t block = kSoundBlockNs;
  const std::int64_t steps = LeftOutTimes::kKept * 2 + 10;
  for (std::int64_t k = 0; k < steps; ++k) times.add(1000 + k * 100, block);
  // The oldest step kept: the one before it shares its place with the step
  // the mixer writes next.
  const std::int64_t oldest = steps - static_cast<std::int64_t>(LeftOutTimes::kKept) + 1;
  const struct {
    std::int64_t at;
    std::int64_t total;
  } cases[] = {
      {1000 + (steps - 1) * 100, steps * block},  // the newest, from its moment on
      {1000 + (steps - 1) * 100 + 99, steps * block},
      {1000 + (steps - 2) * 100 + 50, (steps - 1) * block},
      {1000 + oldest * 100, (oldest + 1) * block},
      // Before every step kept: what was left out before the oldest of them.
      {0, oldest * block},
  };
  for (const auto& c : cases) EXPECT_EQ(times.total_by(c.at), c.total) << c.at;
}

TEST(Pacing, APauseBeforeTheFirstPictureHoldsNothingBack) {
  // Paused before FFmpeg opened its sound input: the sound starts at the
  // resume, and so must the pictures.
  test::ScopedManualClock clock;
  BareSession b;
  set_encoder_paused(*b.s, true);
  clock->advance_seconds(5.0);
  set_encoder_paused(*b.s, false);
  for (std::uint64_t i = 0; i < 3; ++i) {
    push_now(*b.s, b.picture);
    EXPECT_EQ(b.drain(), Slots{i});
    clock->advance_ns(kTickNs);
  }
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

// A clock that, the next time anybody reads it, has the compositor push a
// picture from its own thread at that very moment: it lands a tick exactly
// where the reader is.
class TickOnReadClock final : public TestClock {
 public:
  explicit TickOnReadClock(std::function<void()> tick) : tick_(std::move(tick)) {}
  std::int64_t now_ns() const override {
    if (armed_.exchange(false)) {
      // A reader that holds a lock the push needs makes it wait: it is let go
      // (and pushes later) rather than deadlock the test.
      pusher_ = std::async(std::launch::async, tick_);
      pusher_.wait_for(milliseconds(200));
    }
    return base_.now_ns();
  }
  void arm() { armed_ = true; }
  void finish() {
    if (pusher_.valid()) pusher_.wait();
  }
  ManualClock& base() { return base_; }

 private:
  std::function<void()> tick_;
  ManualClock base_;
  mutable std::atomic<bool> armed_{false};
  mutable std::future<void> pusher_;
};

TEST(Pacing, ResumingWhileTheCompositorPushesNeverShiftsThePictures) {
  // The compositor's tick comes just as a 100 s pause ends: its picture must
  // follow the one before the pause, not stand a pause's length later (the
  // picture would then freeze that long while the sound plays on).
  BareSession b;
  TickOnReadClock clock([&] { b.s->push_stream_frame(b.picture, clock_nanoseconds()); });
  install_test_clock(&clock);
  push_now(*b.s, b.picture);
  set_encoder_paused(*b.s, true);
  clock.base().advance_seconds(100.0);
  clock.arm();
  set_encoder_paused(*b.s, false);  // reads the clock: the tick comes now
  clock.finish();
  // That tick's unpaused time is the picture's before the pause: its slot is
  // taken, so it is skipped (the picture before stands), not lost.
  clock.base().advance_ns(kTickNs);
  push_now(*b.s, b.picture);
  install_test_clock(nullptr);
  EXPECT_EQ(b.drain(), (Slots{0, 1}));
  EXPECT_EQ(b.s->picture_losses().lost, 0u);
}

TEST(Pacing, PausesAtAnyPhaseNeverMoveThePicturesAwayFromTheSound) {
  // The sound leaves paused time out exactly; so must every picture's slot,
  // however many pauses end at whatever moment between two ticks. A picture
  // whose slot is taken is skipped; a slot a resume jumps over is no loss.
  test::ScopedManualClock clock;
  clock->set_seconds(20.0);
  BareSession b;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> late_ms(0, 16), pause_ms(200, 3000), run_ticks(3, 40), phase_ns(0, kTickNs);
  const std::int64_t t0 = clock_nanoseconds();
  std::int64_t due = t0, paused_ns = 0;
  std::uint64_t pictures = 0;
  for (int pause = 0; pause < 60; ++pause) {
    for (std::int64_t i = run_ticks(random); i > 0; --i, due += kTickNs) {
      clock->advance_ns(due + late_ms(random) * 1'000'000 - clock_nanoseconds());
      b.s->push_stream_frame(b.picture, due);
      for (std::uint64_t slot : b.drain()) {
        // The tick's unpaused time, against the slot's: within half a slot.
        const double unpaused_s = static_cast<double>(due - t0 - paused_ns) / 1e9;
        EXPECT_NEAR(static_cast<double>(slot) / 30.0, unpaused_s, 1.0 / 60.0 + 1e-6) << "after " << pause << " pauses";
        ++pictures;
      }
    }
    // A pause that begins and ends at any moment between two ticks.
    clock->advance_ns(due - kTickNs + phase_ns(random) - clock_nanoseconds());
    set_encoder_paused(*b.s, true);
    const std::int64_t length = pause_ms(random) * 1'000'000 + phase_ns(random);
    clock->advance_ns(length);
    set_encoder_paused(*b.s, false);
    paused_ns = b.s->status_copy().paused_total.count();
    while (due <= clock_nanoseconds()) due += kTickNs;  // the ticks during the pause sent nothing
  }
  const PictureLosses losses = b.s->picture_losses();
  EXPECT_EQ(losses.lost, 0u) << "no resume is a lost picture";
  EXPECT_GT(pictures, 0u);
  EXPECT_LE(losses.repeats, 60u) << "at most one repeat at a resume";
}

// The program held up for over a second: the whole of it (a machine that
// froze, whose threads then wake in either order), the mixer alone, or the
// compositor alone. The real mixer and the session's pacing, each woken on
// its own schedule by one test clock, the compositor by its own rule for
// ticks too late. Whichever wakes first, the time held up is counted once
// (a stall of the pictures, time left out of both, or sound missing as
// silence), and what follows is in step: every tick's picture has a slot of
// its own, where the stream's sound of that moment stands.
TEST(Pacing, AfterTheProgramIsHeldUpThePicturesAndTheSoundGoOnInStep) {
  enum class Counted { Stall, LeftOut, Silence };
  struct Case {
    const char* what;
    bool compositor_held, mixer_held;
    bool compositor_first;     // when both were held
    std::int64_t second_ms;    // how long after the first the other one wakes
    Counted counted;
  };
  const Case cases[] = {
      {"all held, the compositor wakes first", true, true, true, 45, Counted::LeftOut},
      {"all held, the mixer wakes first", true, true, false, 12, Counted::LeftOut},
      {"the mixer alone held", false, true, false, 0, Counted::Silence},
      {"the compositor alone held", true, false, true, 0, Counted::Stall},
  };
  constexpr std::int64_t kMs = 1'000'000;
  constexpr double kSlotS = 1.0 / kPicturesPerSecond;
  // Real loops wake late by a jittering amount: a few ms on Linux, up to 16 ms on Windows.
  for (const std::int64_t jitter_ms : {0, 4, 16}) {
    for (const bool recording : {false, true}) {
      for (const std::int64_t held_ms : {1500, 3000}) {
        for (const Case& c : cases) {
          SCOPED_TRACE(testing::Message() << c.what << ", " << held_ms << " ms, " << (recording ? "recording" : "live")
                                          << ", woken up to " << jitter_ms << " ms late");
          std::mt19937 rng(static_cast<std::uint32_t>(jitter_ms * 1000 + held_ms + (recording ? 7 : 0)));
          std::uniform_int_distribution<std::int64_t> late_ns(0, jitter_ms * 1'000'000);
          std::int64_t mixer_late = 0, tick_late = 0;  // how late each loop's next wake-up is
          test::ScopedManualClock clock;
          clock->set_seconds(10.0);
          const std::int64_t t0 = clock_nanoseconds();
          auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
          BareSession b(recording);
          Receiver<SoundBlock> sound = b.attach(*audio);
          Mixer mixer(t0);
          const std::int64_t held_from = t0 + 2007 * kMs, held_to = held_from + held_ms * kMs;
          std::uint64_t blocks = 0;  // the stream's sound, silence in place of what is missing included
          // After each mixer wake-up: the moment the stream's sound is up to, and how much it has by then.
          std::vector<std::pair<std::int64_t, std::uint64_t>> mixed;
          std::vector<std::pair<std::int64_t, std::uint64_t>> placed;  // each picture's tick and slot
          std::uint64_t ticks = 0;
          std::int64_t deadline = t0;  // the compositor's next tick
          std::uint8_t n = 0;
          const auto wake_mixer = [&](std::int64_t at) {
            clock->advance_ns(at - clock_nanoseconds());
            mixer.wake(*audio, at);
            SoundBlock block;
            while (sound.try_recv(block) == RecvStatus::Received) ++blocks;
            // Blocks still owed as silence stand for the newest moments: the
            // stream's sound is not up to those yet.
            std::uint64_t owed = 0;
            {
              std::lock_guard lock(audio->sinks_mutex);
              owed = audio->sinks.at(0).pending;
            }
            mixed.emplace_back(mixer.next_block_due_ns() - static_cast<std::int64_t>(1 + owed) * 10 * kMs, blocks);
            mixer_late = late_ns(rng);
          };
          const auto tick = [&](std::int64_t at) {
            clock->advance_ns(at - clock_nanoseconds());
            // The compositor's own rule: a tick within its lateness limit keeps
            // its time; one further behind belongs to the present.
            std::int64_t due = deadline;
            deadline += kTickNs;
            if (at - deadline > CompositorLoop::kLatenessLimitNs) {
              due = at;
              deadline = at + kTickNs;
            }
            b.s->push_stream_frame(std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, ++n), due);
            ++ticks;
            for (std::uint64_t slot : b.drain()) placed.emplace_back(due, slot);
            tick_late = late_ns(rng);
          };
          // Where the stream's sound of moment `at` stands: a moment the sound
          // left out stands where the sound goes on.
          const auto sound_s = [&](std::int64_t at) {
            std::uint64_t before = 0;
            for (const auto& [through, got] : mixed) {
              if (through >= at) {
                const double s = static_cast<double>(got) * 0.01 - static_cast<double>(through - at) / 1e9;
                return std::max(s, static_cast<double>(before) * 0.01);
              }
              before = got;
            }
            return static_cast<double>(before) * 0.01;
          };
          const std::int64_t end = held_to + 2000 * kMs;
          for (;;) {
            std::int64_t mixer_at = mixer.next_block_due_ns() + mixer_late, tick_at = deadline + tick_late;
            // What was held wakes at the end of the hold, in the case's order.
            const std::int64_t first = held_to, second = held_to + c.second_ms * kMs;
            if (c.mixer_held && mixer_at >= held_from && mixer_at < held_to) {
              mixer_at = c.compositor_first ? second : first;
            }
            if (c.compositor_held && tick_at >= held_from && tick_at < held_to) {
              tick_at = c.compositor_first ? first : second;
            }
            if (std::min(mixer_at, tick_at) > end) break;
            if (mixer_at <= tick_at) {
              wake_mixer(mixer_at);
            } else {
              tick(tick_at);
            }
          }
          const PictureLosses losses = b.s->picture_losses();
          EXPECT_EQ(losses.repeats, 0u) << "no picture falls into a slot already used";
          EXPECT_EQ(placed.size(), ticks) << "every tick's picture reaches the channel";
          double worst_s = 0.0;  // the farthest a picture stands from its moment's sound
          for (const auto& [due, slot] : placed) {
            worst_s = std::max(worst_s, std::abs(static_cast<double>(slot) * kSlotS - sound_s(due)));
          }
          EXPECT_LE(worst_s, kSlotS + 1e-6) << "pictures and sound in step";
          // The time held up, counted once: as one kind, and by that kind whole.
          const double held_s = static_cast<double>(held_ms) / 1000.0;
          const double stalled_s = static_cast<double>(losses.stalled) * kSlotS;
          const double left_out_s = seconds_of(b.s->left_out());
          const double silence_s = static_cast<double>(b.s->sound_silenced->load()) * 0.01;
          EXPECT_NEAR(stalled_s + left_out_s + silence_s, held_s, 0.1)
              << stalled_s << " s stalled, " << left_out_s << " s left out, " << silence_s << " s silence";
          const double counted_s = c.counted == Counted::Stall     ? stalled_s
                                   : c.counted == Counted::LeftOut ? left_out_s
                                                                   : silence_s;
          EXPECT_NEAR(counted_s, held_s, 0.1);
          if (recording && c.counted != Counted::Stall) {
            EXPECT_NEAR(b.s->sound_missing().count() / 1e9, held_s, 0.1) << "the recording says the sound it misses";
          }
        }
      }
    }
  }
}

TEST(Stop, StopsEverythingAndTheWatcherEnds) {
  auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
  BareSession b;
  b.s->id = 77;
  AudioSinkEnds ends = make_audio_sink(77);
  audio->add_audio_sink(std::move(ends.sink));
  ASSERT_TRUE(b.s->encoder_running());
  stop_encoder(*b.s, *audio);
  EXPECT_FALSE(b.s->encoder_running());
  EXPECT_FALSE(b.s->running->load());
  EXPECT_FALSE(b.s->pacing.open());
  {
    std::lock_guard lock(audio->sinks_mutex);
    EXPECT_TRUE(audio->sinks.empty());
  }
  SoundBlock block;
  EXPECT_EQ(ends.blocks.try_recv(block), RecvStatus::Closed);
  TimedPicture p;
  EXPECT_EQ(b.rx.try_recv(p), RecvStatus::Closed) << "the picture channel is closed";
  push_now(*b.s, b.picture);
  // The watcher finds no process and ends the session.
  const auto until = steady_clock::now() + seconds(5);
  while (b.s->status_copy().phase != StreamPhase::Ended && steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(b.s->status_copy().phase, StreamPhase::Ended);
  stop_encoder(*b.s, *audio);  // again: nothing changes
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(b.s->status_copy().phase, StreamPhase::Ended);
}

TEST(Stop, TheNewestPictureStandsUntilTheStop) {
  // FFmpeg has all the sound up to the stop; the pictures must reach as far,
  // or the file or stream ends with sound over no picture. The live stream
  // drops what is still queued, so the newest picture goes once more even when
  // it was offered for the stop's own slot (the writer skips it where that
  // picture was written).
  auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
  struct Case {
    bool recording;
    double quiet_s;  // time from the last picture to the stop
    std::uint64_t tail_slot;
  };
  const Case cases[] = {
      {true, 0.0, 30},  // the last picture is already at the stop's slot
      {true, 1.0, 30 + 30},
      {false, 0.0, 30},
      {false, 1.0, 30 + 30},
  };
  for (const auto& c : cases) {
    test::ScopedManualClock clock;
    BareSession b(c.recording);
    push_now(*b.s, b.picture);
    clock->advance_seconds(1.0);
    push_now(*b.s, b.picture);
    clock->advance_seconds(c.quiet_s);
    stop_encoder(*b.s, *audio);
    std::lock_guard lock(b.s->feed->mutex);
    EXPECT_EQ(b.s->feed->tail, b.picture) << "the newest picture, not a copy";
    EXPECT_EQ(b.s->feed->tail_slot, c.tail_slot) << c.recording << c.quiet_s;
    EXPECT_EQ(b.s->feed->drop_queued.load(), !c.recording) << "a live stream ends at once";
    EXPECT_EQ(b.s->status_copy().stream_at_stop, Nanoseconds(std::chrono::seconds(c.tail_slot + 1)) / kPicturesPerSecond)
        << "the stream reaches the end of the stop's slot";
  }
}

// ---- The threads, with a small program standing in for FFmpeg ----

// One -progress block as FFmpeg 7 writes it (no output yet: the times are
// N/A), as a stand-in "out" line.
std::string ffmpeg7_progress_block(std::uint64_t frame, double fps, std::int64_t out_time_us, std::uint64_t size_bytes,
                                   double speed) {
  char b[160];
  std::string block = "out frame=" + std::to_string(frame);
  std::snprintf(b, sizeof b, "\\nfps=%.2f\\nstream_0_0_q=23.0", fps);
  block += b;
  if (out_time_us > 0) {
    const long long t = out_time_us;
    std::snprintf(b, sizeof b,
                  "\\nbitrate=%6.1fkbits/s\\ntotal_size=%llu\\nout_time_us=%lld\\nout_time_ms=%lld"
                  "\\nout_time=%02lld:%02lld:%02lld.%06lld",
                  size_bytes * 8.0 / (t / 1000.0), static_cast<unsigned long long>(size_bytes), t, t, t / 3600000000,
                  t / 60000000 % 60, t / 1000000 % 60, t % 1000000);
  } else {
    std::snprintf(b, sizeof b, "\\nbitrate=N/A\\ntotal_size=%llu\\nout_time_us=N/A\\nout_time_ms=N/A\\nout_time=N/A",
                  static_cast<unsigned long long>(size_bytes));
  }
  block += b;
  block += "\\ndup_frames=0\\ndrop_frames=0";
  if (out_time_us > 0) {
    std::snprintf(b, sizeof b, "\\nspeed=%.3gx", speed);
    block += b;
  } else {
    block += "\\nspeed=N/A";
  }
  return block + "\\nprogress=continue\\n\n";
}

// FFmpeg 7 held up by a destination. For `moving_s` seconds it reads its
// picture input and its progress moves on (30 pictures and 1 s of output a
// second); then it reads nothing more, so the session's picture writes block,
// yet it still prints a progress block every second for `frozen_s` seconds, with
// frame= and out_time_us= where they stood while fps and speed sink (FFmpeg
// 5.1 prints nothing while an output blocks). Then it exits with code 0.
std::string held_up_ffmpeg7_script(int moving_s, int frozen_s) {
  std::string script = "read-in-background\n";
  std::uint64_t frame = 0;
  std::int64_t out_time_us = 0;
  std::uint64_t size_bytes = 0;
  int seconds_run = 0;
  for (; seconds_run < moving_s; ++seconds_run) {
    script += ffmpeg7_progress_block(frame, seconds_run > 0 ? frame / double(seconds_run) : 0.0, out_time_us,
                                     size_bytes, seconds_run > 0 ? out_time_us / 1e6 / seconds_run : 0.0);
    script += "sleep 1000\n";
    frame += 30;
    out_time_us += 1000000;
    size_bytes += 2500 * 1000 / 8;
  }
  script += "stop-reading\n";
  for (int held = 0; held < frozen_s; ++held, ++seconds_run) {
    script += ffmpeg7_progress_block(frame, seconds_run > 0 ? frame / double(seconds_run) : 0.0, out_time_us,
                                     size_bytes, seconds_run > 0 ? out_time_us / 1e6 / seconds_run : 0.0);
    script += "sleep 1000\n";
  }
  return script;
}

// FFmpeg slow to start, as on a busy computer: it reads none of its picture
// input for 0.9 s (loading, opening its encoder and outputs), then everything,
// and its output time goes past 0 a second after that. Its encoder then warms
// up: it reads nothing for 0.8 s, a little, and nothing for 0.6 s again. What
// it read in all goes into `count_file` once its input ends.
std::string slow_start_script(const std::filesystem::path& count_file) {
  std::string script = ffmpeg7_progress_block(0, 0.0, 0, 0, 0.0) + "sleep 900\nread-in-background " +
                       count_file.string() + "\nsleep 1000\n";
  script += ffmpeg7_progress_block(30, 30.0, 1000000, 312500, 1.0);
  script += "sleep 100\npause-reading\nsleep 800\nread-again\nsleep 200\npause-reading\nsleep 600\nread-again\n";
  for (int s = 2; s < 60; ++s) {
    script += ffmpeg7_progress_block(30 * s, 30.0, std::int64_t{s} * 1000000, s * 312500, 1.0);
    script += "sleep 1000\n";
  }
  return script;
}

class FakeFfmpeg : public ::testing::Test {
 protected:
  // `script` is the stand-in's (tests/helpers/stand_in.cpp).
  // A live session, or a recording (`recording`: FFmpeg finishes its file after a stop).
  std::shared_ptr<EncoderSession> start(const std::string& script, std::vector<std::string> keys = {},
                                        bool recording = false, std::uint32_t width = 4, std::uint32_t height = 2) {
    SessionParams p;
    if (recording) p.file = dir.path() / "Service.mp4";
    p.ffmpeg = test::stand_in_program(dir.path(), "ffmpeg", script);
    p.encoder = "libx264";
    p.width = width;
    p.height = height;
    p.bitrate_kbps = 1000;
    p.keys = std::move(keys);
    auto r = spawn_encoder(std::move(p), *audio);
    EXPECT_TRUE(r.session) << r.error;
    return r.session;
  }
  StreamStatus wait_final(const std::shared_ptr<EncoderSession>& s, seconds timeout = seconds(10)) {
    const auto until = steady_clock::now() + timeout;
    for (;;) {
      StreamStatus st = s->status_copy();
      if (st.phase == StreamPhase::Ended || st.phase == StreamPhase::Failed || steady_clock::now() > until) return st;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  // A live session of 1024 x 512 pictures whose stand-in reads nothing until
  // `go` is made, then everything into `received`: the writer stays blocked in
  // its first picture, larger than the pipe, while later ones wait in the queue.
  std::shared_ptr<EncoderSession> start_unread() {
    auto s = start("wait-for " + go.string() + "\ndrain " + received.string() + "\n", {}, false, 1024, 512);
    if (s) s->running->store(true);  // as if the sound input were connected
    return s;
  }
  // A live session of 1024 x 512 pictures, each larger than the pipe, with the
  // held-up FFmpeg 7 of held_up_ffmpeg7_script: once it stops reading, the writer
  // stays blocked in a picture while its progress still comes every second.
  std::shared_ptr<EncoderSession> start_held_up_ffmpeg7(int moving_s, int frozen_s = 600) {
    auto s = start(held_up_ffmpeg7_script(moving_s, frozen_s), {}, false, 1024, 512);
    if (s) s->running->store(true);  // as if the sound input were connected
    return s;
  }
  // Tick `tick` of a moving 1024 x 512 picture on the compositor's grid from
  // `t0`, once it is due; then the session as the window sees it.
  KeepUpLook tick_and_look(EncoderSession& s, std::int64_t t0, int tick, StreamStatus& status) {
    const std::int64_t due = t0 + tick * CompositorLoop::kTickPeriodNs;
    while (clock_nanoseconds() < due) std::this_thread::sleep_for(milliseconds(2));
    s.push_stream_frame(moving[tick % 2], due);
    status = s.status_copy();
    KeepUpLook look;
    look.now = clock_now();
    look.losses = s.picture_losses();
    look.out_time = status.out_time;
    look.out_time_at = status.out_time_at;
    look.live = true;
    look.held = s.held();
    return look;
  }
  const StreamPicture moving[2] = {std::make_shared<std::vector<std::uint8_t>>(1024 * 512 * 4, 1),
                                   std::make_shared<std::vector<std::uint8_t>>(1024 * 512 * 4, 2)};
  test::TempDir dir;
  const std::filesystem::path received = dir.path() / "pictures.mkv";
  const std::filesystem::path go = dir.path() / "go";
  std::shared_ptr<AudioEngine> audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
};

TEST_F(FakeFfmpeg, ANewSessionStartsClean) {
  std::shared_ptr<EncoderSession> s;
  {
    test::ScopedManualClock clock;
    clock->set_seconds(500.0);
    s = start("sleep 60000\n");
  }
  ASSERT_TRUE(s);
  const StreamStatus st = s->status_copy();
  EXPECT_EQ(st.phase, StreamPhase::Starting);
  EXPECT_EQ(st.started, 500s);
  EXPECT_EQ(st.frames, 0u);
  EXPECT_TRUE(st.log.empty());
  EXPECT_TRUE(st.lost.empty());
  EXPECT_FALSE(s->running->load()) << "FFmpeg never opened its sound input";
  EXPECT_EQ(s->lost_items(), 0u);
  EXPECT_TRUE(s->encoder_running());
  {
    std::lock_guard lock(audio->sinks_mutex);
    ASSERT_EQ(audio->sinks.size(), 1u);
    EXPECT_EQ(audio->sinks[0].id, s->id);
  }
  std::lock_guard lock(s->process->mutex);
  s->process->process->kill();
}

// The sound's port is the session's from before FFmpeg starts: FFmpeg connects
// to it, so no other program can be listening there first, and until FFmpeg
// comes nobody else can listen there or be given it.
TEST_F(FakeFfmpeg, FfmpegConnectsForTheSoundToAPortOnlyTheSessionHolds) {
  const std::filesystem::path args_file = dir.path() / "args";
  auto s = start("args-to " + args_file.string() + "\nsleep 60000\n");
  ASSERT_TRUE(s);
  std::string args;
  ASSERT_TRUE(test::eventually([&] {
    args = std::filesystem::exists(args_file) ? test::read_file(args_file) : "";
    return args.ends_with("|");
  }));
  const std::string input = "|-i|tcp://127.0.0.1:";
  const std::size_t at = args.find(input);
  ASSERT_NE(at, std::string::npos) << args;
  const auto port = static_cast<std::uint16_t>(std::stoi(args.substr(at + input.size())));
#ifndef _WIN32
  EXPECT_FALSE(test::reusing_listener_can_bind(port)) << "another listener could take the sound's port";
#endif
  EXPECT_FALSE(s->running->load());
  Socket ffmpeg = test::connect_loopback(port);  // as FFmpeg does
  ASSERT_TRUE(ffmpeg);
  EXPECT_TRUE(test::eventually([&] { return s->running->load(); })) << "the session never took the sound's connection";
  EXPECT_EQ(s->status_copy().phase, StreamPhase::Starting);
  std::lock_guard lock(s->process->mutex);
  s->process->process->kill();
}

// The pictures go through a pipe of the size the media players' pipes get.
TEST_F(FakeFfmpeg, ThePicturePipeHasTheLargeBuffer) {
  const std::filesystem::path size_file = dir.path() / "stdin-size";
  auto s = start("stdin-pipe-size " + size_file.string() + "\nsleep 60000\n");
  ASSERT_TRUE(s);
  std::string size;
  EXPECT_TRUE(test::eventually([&] {
    size = std::filesystem::exists(size_file) ? test::read_file(size_file) : "";
    return !size.empty();
  }));
  EXPECT_EQ(size, std::to_string(kEncoderPicturePipeBytes));
  std::lock_guard lock(s->process->mutex);
  s->process->process->kill();
}

TEST_F(FakeFfmpeg, FailureReasonIsTheLastRealLine) {
  auto s = start(
      "err rtmp://h/live/secretkey: I/O error\\n\n"
      "err Guessed Channel Layout for Input Stream #0.0 : stereo\\r\\n\n"
      "exit 1\n",
      {"secretkey"});
  ASSERT_TRUE(s);
  const StreamStatus st = wait_final(s);
  EXPECT_EQ(st.phase, StreamPhase::Failed);
  EXPECT_EQ(st.reason, "rtmp://h/live/\u2022\u2022\u2022\u2022: I/O error");
  EXPECT_EQ(st.log.size(), 2u);
  EXPECT_EQ(s->names, std::vector<std::string>{});
}

TEST_F(FakeFfmpeg, ASlowCleanExitIsStillClean) {
  auto s = start("out frame=3\\n\nclose\nsleep 1000\nexit 0\n");
  ASSERT_TRUE(s);
  const StreamStatus st = wait_final(s);
  EXPECT_EQ(st.phase, StreamPhase::Ended) << st.reason;
  EXPECT_EQ(st.frames, 3u);
}

#ifndef _WIN32
// Windows has no signals: a program that ends itself there leaves an exit code.
// A crash leaves no words of its own; a kill is said to come from outside.
TEST_F(FakeFfmpeg, ASignalSaysTheEncoderStopped) {
  const std::pair<const char*, const char*> cases[] = {
      {"raise-segv\n", "The encoder stopped"},
      {"raise-kill\n", "FFmpeg was ended by another program or the system"},
  };
  for (const auto& [how, reason] : cases) {
    auto s = start(std::string("err some warning\\n\n") + how);
    ASSERT_TRUE(s) << how;
    const StreamStatus st = wait_final(s);
    EXPECT_EQ(st.phase, StreamPhase::Failed) << how;
    EXPECT_EQ(st.reason, reason) << how;
  }
}
#endif

TEST_F(FakeFfmpeg, ReadersDrainPastBadBytes) {
  // Bad bytes first, then far more than a pipe holds: if a reader stopped at the
  // bad bytes, the script would block for ever on its full pipe.
  auto s = start(
      "out frame=\\377\\376\\n\n"
      "err bad \\377 line\\n\n"
      "fill-out 300000 x\n"
      "fill-err 300000 y\n"
      "out \\nframe=9\\n\n"
      "err \\nlast line\\n\n"
      "exit 3\n");
  ASSERT_TRUE(s);
  const StreamStatus st = wait_final(s);
  EXPECT_EQ(st.phase, StreamPhase::Failed);
  EXPECT_EQ(st.reason, "last line");
  EXPECT_EQ(st.frames, 9u);
  EXPECT_EQ(st.log.front(), "bad \uFFFD line");
}

TEST_F(FakeFfmpeg, ALiveEncoderIsEndedAMomentAfterTheStop) {
  // Whatever it still holds: the viewers' stream ends with the service.
  auto s = start("sleep 60000\n");
  ASSERT_TRUE(s);
  ProcessId pid;
  {
    std::lock_guard lock(s->process->mutex);
    pid = s->process->process->pid();
  }
  const auto stopped = steady_clock::now();
  stop_encoder(*s, *audio);
  EXPECT_EQ(s->status_copy().phase, StreamPhase::Stopping);
  const StreamStatus st = wait_final(s, seconds(30));
  EXPECT_EQ(st.phase, StreamPhase::Ended);
  EXPECT_TRUE(st.killed);
  EXPECT_FALSE(process_running(pid)) << "killed and reaped";
  EXPECT_LT(steady_clock::now() - stopped, seconds(9)) << "a live encoder is not left to send its backlog";
}

// A stopped recording's FFmpeg that shows any sign of work is left to finish
// its file however long it takes. The program clock moves on 25 s each time
// the watcher has seen work, far past the minute of nothing that ends one;
// in real time each stand-in works longer than the 10 s an encoder whose
// frame count stood still used to get.
struct WorkCase {
  const char* name;
  std::string script;    // after the stop; FILE stands for the recording's file
  bool pictures_queued;  // large pictures wait for it to read them
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class RecordingAtWork : public FakeFfmpeg, public ::testing::WithParamInterface<WorkCase> {};

TEST_P(RecordingAtWork, IsNeverEnded) {
  test::ScopedManualClock clock;
  const WorkCase& c = GetParam();
  const auto finished = dir.path() / "finished";
  std::string script = c.script;
  const std::string file = (dir.path() / "Service.mp4").string();
  for (std::size_t at; (at = script.find("FILE")) != std::string::npos;) script.replace(at, 4, file);
  auto s = start(script + "touch " + finished.string() + "\n", {}, true, 1024, 512);
  ASSERT_TRUE(s);
  if (c.pictures_queued) {
    s->running->store(true);  // as if the sound input were connected
    const StreamPicture picture = std::make_shared<std::vector<std::uint8_t>>(1024 * 512 * 4, 5);
    for (int tick = 0; tick < 12; ++tick) {
      s->push_stream_frame(picture, clock_nanoseconds());
      clock->advance_ns(CompositorLoop::kTickPeriodNs);
    }
  }
  stop_encoder(*s, *audio);
  double moved_s = 0.0;
  for (;;) {
    StreamStatus st;
    ASSERT_TRUE(test::eventually(
        [&] {
          st = s->status_copy();
          return st.phase != StreamPhase::Stopping || (st.working_at && *st.working_at >= clock_now());
        },
        seconds(60)))
        << c.name << ": the watcher saw no work for a minute of real time";
    if (st.phase != StreamPhase::Stopping) break;
    clock->advance_seconds(25.0);
    moved_s += 25.0;
  }
  const StreamStatus st = s->status_copy();
  EXPECT_EQ(st.phase, StreamPhase::Ended) << c.name;
  EXPECT_FALSE(st.killed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(finished)) << c.name << ": ended while it was still working";
  EXPECT_GT(moved_s, 2 * seconds_of(kRecordingQuiet)) << c.name;
}

std::string repeated(const std::string& step, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += step;
  return out;
}

// Progress whose frame count stands still while its output time moves (the
// sound still being encoded after the last picture).
std::string output_times(int times) {
  std::string out;
  for (int i = 1; i <= times; ++i) {
    out += "out frame=5\\nout_time_us=" + std::to_string(i * 1000000) + "\\n\nsleep 900\n";
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, RecordingAtWork,
    ::testing::Values(WorkCase{"ReadsItsPicturesSlowly", repeated("read 1000000\nsleep 900\n", 14) + "drain\n", true},
                      WorkCase{"ItsFileGrows", "drain\n" + repeated("append FILE 1000\nsleep 900\n", 13), false},
                      WorkCase{"ItsOutputTimeMovesNotItsFrameCount", "drain\n" + output_times(13), false}),
    [](const auto& info) { return std::string(info.param.name); });

// One stuck on a full disk is ended for doing nothing, and the full disk is
// said to be why.
TEST_F(FakeFfmpeg, ARecordingStuckOnAFullDiskIsEndedAndTheDiskIsNamed) {
  test::ScopedManualClock clock;
  auto s = start("drain\nerr av_interleaved_write_frame(): No space left on device\\n\nsleep 60000\n", {}, true);
  ASSERT_TRUE(s);
  stop_encoder(*s, *audio);
  ASSERT_TRUE(test::eventually([&] {
    const StreamStatus st = s->status_copy();
    return st.working_at.has_value() && !st.log.empty();
  }));
  clock->advance_seconds(seconds_of(kRecordingQuiet) + 1.0);
  const StreamStatus st = wait_final(s, seconds(30));
  EXPECT_TRUE(st.killed);
  EXPECT_EQ(st.finish_failure, "the disk it is saved on is full. Make room on it before the next recording");
}

TEST_F(FakeFfmpeg, ARecordingThatDoesNothingForAMinuteIsEndedAndSaidToBe) {
  test::ScopedManualClock clock;
  auto s = start("sleep 60000\n", {}, true);
  ASSERT_TRUE(s);
  ProcessId pid;
  {
    std::lock_guard lock(s->process->mutex);
    pid = s->process->process->pid();
  }
  stop_encoder(*s, *audio);
  ASSERT_TRUE(test::eventually([&] { return s->status_copy().working_at.has_value(); }));
  clock->advance_seconds(seconds_of(kRecordingQuiet) + 1.0);
  const StreamStatus st = wait_final(s, seconds(30));
  EXPECT_EQ(st.phase, StreamPhase::Ended);
  EXPECT_TRUE(st.killed) << "the App must say it was cut short";
  EXPECT_FALSE(process_running(pid)) << "killed and reaped";
  EXPECT_TRUE(s->ffmpeg_exited());
}

// An FFmpeg that ends other than cleanly after the stop has not finished the
// file, whatever its exit code says: FFmpeg exits with 0 after failing to
// write its file's end. Only a clean end leaves no failure behind.
TEST_F(FakeFfmpeg, AnFfmpegThatFailsWhileItFinishesTheFileIsSaidToHaveFailed) {
  const std::string disk_full = "the disk it is saved on is full. Make room on it before the next recording";
  const std::string crashed = "FFmpeg stopped unexpectedly before it had finished the file";
  const struct {
    const char* what;
    std::string script;  // after the stop (its input ends)
    std::optional<std::string> failure;
  } cases[] = {
      {"clean", "exit 0\n", std::nullopt},
      {"a full disk, exit 0",
       "err [mp4 @ 0x55] Error writing trailer of Service.mp4: No space left on device\\n\nexit 0\n", disk_full},
      {"a write error, exit 0", "err [mp4 @ 0x55] Error writing trailer of Service.mp4: Input/output error\\n\nexit 0\n",
       "FFmpeg could not write the file ([mp4 @ 0x55] Error writing trailer of Service.mp4: Input/output error)"},
      {"an error status", "err Conversion failed!\\n\nexit 1\n", "FFmpeg ended with an error (Conversion failed!)"},
      {"an error status, no words", "exit 3\n", "FFmpeg ended with an error (code 3)"},
#ifdef _WIN32
      {"a crash", "exit -1073741819\n", crashed},
#else
      {"a crash", "raise-segv\n", crashed},
      {"killed", "raise-kill\n", "FFmpeg was ended by another program or the system before it had finished the file"},
#endif
  };
  for (const auto& c : cases) {
    auto s = start("drain\n" + c.script, {}, true);
    ASSERT_TRUE(s) << c.what;
    // FFmpeg ends only after the stop: its input ends there.
    EXPECT_TRUE(s->encoder_running()) << c.what;
    stop_encoder(*s, *audio);
    const StreamStatus st = wait_final(s, seconds(30));
    EXPECT_EQ(st.phase, StreamPhase::Ended) << c.what;
    EXPECT_FALSE(st.killed) << c.what;
    EXPECT_EQ(st.finish_failure, c.failure) << c.what;
    EXPECT_TRUE(test::eventually([&] { return s->ffmpeg_exited(); })) << c.what;
  }
}

TEST_F(FakeFfmpeg, AnEncoderStillFinishingItsFileIsLetFinish) {
  // Busy for 12 s after its input ends (a slow machine finishing the owed
  // pictures), with its frame count moving: it is working, so it is let finish.
  const auto finished = dir.path() / "finished";
  std::string script = "drain\n";
  for (int n = 1; n <= 24; ++n) script += "out frame=" + std::to_string(n) + "\\n\nsleep 500\n";
  auto s = start(script + "touch " + finished.string() + "\n", {}, true);
  ASSERT_TRUE(s);
  stop_encoder(*s, *audio);
  const StreamStatus st = wait_final(s, seconds(60));
  EXPECT_EQ(st.phase, StreamPhase::Ended);
  EXPECT_TRUE(std::filesystem::exists(finished)) << "killed while it was still working";
}

TEST_F(FakeFfmpeg, TheWriterSendsEveryPictureWithItsTimeAndTheLastOneAtTheStop) {
  test::ScopedManualClock clock;
  // Reads its picture input to the end, like FFmpeg does before it finishes a file.
  auto s = start("drain " + received.string() + "\n", {}, true);
  ASSERT_TRUE(s);
  s->running->store(true);  // as if the sound input were connected
  const StreamPicture picture = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 9);
  s->push_stream_frame(picture, clock_nanoseconds());
  clock->advance_seconds(4.0);
  s->push_stream_frame(picture, clock_nanoseconds());
  clock->advance_seconds(0.5);
  stop_encoder(*s, *audio);
  EXPECT_EQ(s->pacing.pictures_sent(), 3u) << "two pictures, and the newest once more at the stop";
  ASSERT_EQ(wait_final(s, seconds(20)).phase, StreamPhase::Ended);
  std::vector<unsigned char> expected = picture_stream_header(4, 2);
  for (std::uint64_t slot : {0, 120, 135}) {
    const auto block = picture_block_header(slot, picture->size());
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), picture->begin(), picture->end());
  }
  const std::string bytes = test::read_file(received);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), expected);
}

TEST_F(FakeFfmpeg, ALiveStreamEndsWithTheNewestPictureAtTheStopThoughItsQueueIsDropped) {
  test::ScopedManualClock clock;
  auto s = start_unread();
  ASSERT_TRUE(s);
  const StreamPicture picture = std::make_shared<std::vector<std::uint8_t>>(1024 * 512 * 4, 7);
  for (int second = 0; second < 3; ++second) {
    if (second > 0) clock->advance_seconds(1.0);
    s->push_stream_frame(picture, clock_nanoseconds());
  }
  // The stop comes in the slot of the newest picture, which never left the queue.
  clock->advance_seconds(0.01);
  stop_encoder(*s, *audio);
  test::write_file(go, "");
  const StreamStatus final_status = wait_final(s, seconds(20));
  ASSERT_EQ(final_status.phase, StreamPhase::Ended);
  if (final_status.killed) GTEST_SKIP() << "the stand-in had not read its few pictures in the live stop's 2 s";

  const std::string bytes = test::read_file(received);
  const std::vector<unsigned char> header = picture_stream_header(1024, 512);
  const auto block = picture_block_header(60, picture->size());
  const std::size_t block_bytes = block.size() + picture->size();
  ASSERT_GE(bytes.size(), header.size() + block_bytes);
  EXPECT_EQ(bytes.compare(0, header.size(), std::string(header.begin(), header.end())), 0);
  EXPECT_LE(bytes.size(), header.size() + 2 * block_bytes) << "the queued pictures are dropped";
  // The stream ends with the newest picture at the stop's slot, 2 s in.
  EXPECT_EQ(bytes.compare(bytes.size() - block_bytes, block.size(), std::string(block.begin(), block.end())), 0);
}

TEST_F(FakeFfmpeg, AStarvedLiveEncoderStillGetsTheNewestPicture) {
  // FFmpeg takes its first picture slowly (0.6 s: late, but not held up):
  // the pictures queued meanwhile are too late for the viewers, but the newest
  // of them is written however late, or a starved encoder gets no picture.
  test::ScopedManualClock clock;
  auto s = start_unread();
  ASSERT_TRUE(s);
  const auto picture = [](int n) { return std::make_shared<std::vector<std::uint8_t>>(1024 * 512 * 4, n); };
  s->push_stream_frame(picture(0), clock_nanoseconds());
  // The writer is stuck in the first picture, larger than the pipe.
  ASSERT_TRUE(test::eventually([&] { return s->feed->timeline.write().has_value(); }));
  for (int n = 1; n <= 3; ++n) s->push_stream_frame(picture(n), clock_nanoseconds() + n * CompositorLoop::kTickPeriodNs);
  clock->advance_seconds(0.6);
  test::write_file(go, "");
  ASSERT_TRUE(test::eventually([&] { return s->feed->written.load() + s->picture_losses().lost >= 4; }));
  stop_encoder(*s, *audio);
  ASSERT_EQ(wait_final(s, seconds(20)).phase, StreamPhase::Ended);
  const std::string bytes = test::read_file(received);
  const auto block = picture_block_header(3, 1024 * 512 * 4);
  EXPECT_NE(bytes.find(std::string(block.begin(), block.end())), std::string::npos) << "the newest picture, slot 3";
  EXPECT_EQ(s->feed->written.load() + s->picture_losses().lost, 5u) << "each written or counted, and the stop's";
}

TEST_F(FakeFfmpeg, AnFfmpegThatGoesOnReportingTheSameProgressWhileHeldUpIsSeenHeld) {
  // FFmpeg 7 and newer, held up by an output, stop reading their input yet go
  // on printing their progress every second with the frame count and output
  // time standing still. That is a hold-up, not a slow computer: what the
  // pictures given up meanwhile cost is the destination's, and the keep-up
  // watch, fed as the window feeds it, says so.
  auto s = start_held_up_ffmpeg7(2);
  ASSERT_TRUE(s);
  KeepUpWatch watch;
  std::set<KeepUp> verdicts;  // from the moment it stopped reading
  // What was lost before it stopped reading (a slow pipe, as under wine) is
  // not this test's business.
  std::optional<PictureLosses> before_hold;
  const std::int64_t t0 = clock_nanoseconds();
  std::int64_t held_since = 0;
  for (int tick = 0;; ++tick) {
    StreamStatus st;
    const KeepUpLook look = tick_and_look(*s, t0, tick, st);
    const KeepUp verdict = watch.update(s->id, look);
    // Its first frozen report says frame=60: it has stopped reading.
    if (!before_hold && st.frames >= 60) before_hold = look.losses;
    if (before_hold) verdicts.insert(verdict);
    if (look.held && held_since == 0) held_since = clock_nanoseconds();
    // Held for a while, with pictures given up meanwhile.
    if (held_since != 0 && clock_nanoseconds() - held_since > 3'000'000'000 && look.losses.held >= kLostToWarn) break;
    ASSERT_LT(clock_nanoseconds() - t0, 60'000'000'000) << "never seen held: " << look.losses.lost << " lost";
  }
  const PictureLosses losses = s->picture_losses();
  ASSERT_TRUE(before_hold);
  const std::uint64_t before = before_hold->computer_behind();
  EXPECT_LE(losses.computer_behind(), before) << losses.lost << " lost, " << losses.held << " held";
  EXPECT_EQ(verdicts.count(KeepUp::DestinationHeld), 1u);
  // Where the pictures got through before it stopped reading (everywhere but
  // a slow pipe), the computer is never said to fall behind.
  if (before == 0) {
    EXPECT_EQ(verdicts.count(KeepUp::ComputerBehind), 0u);
  }
  stop_encoder(*s, *audio);
  EXPECT_EQ(wait_final(s, seconds(20)).phase, StreamPhase::Ended) << "ended by the live stop's watcher";
}

TEST_F(FakeFfmpeg, WhatAnFfmpegSlowToStartLosesIsTheStartsNotTheComputers) {
  // Pictures that went stale while FFmpeg was starting, and while its encoder
  // warmed up after its first output, are no sign that the computer cannot
  // keep up with the stream: the watch says nothing of it. Every picture is
  // one FFmpeg read or one counted.
  const std::filesystem::path count_file = dir.path() / "read";
  auto s = start(slow_start_script(count_file), {}, false, 1024, 512);
  ASSERT_TRUE(s);
  s->running->store(true);  // as if the sound input were connected
  KeepUpWatch watch;
  std::set<KeepUp> verdicts;
  std::optional<PictureLosses> at_first_output;
  std::optional<PictureLosses> warming;  // as of the last look in FFmpeg's first seconds of output
  std::int64_t output_since = 0;
  const std::int64_t t0 = clock_nanoseconds();
  for (int tick = 0;; ++tick) {
    StreamStatus st;
    const KeepUpLook look = tick_and_look(*s, t0, tick, st);
    verdicts.insert(watch.update(s->id, look));
    if (!at_first_output && st.out_time && *st.out_time > 0s) {
      at_first_output = look.losses;
      output_since = clock_nanoseconds();
    }
    if (output_since != 0 && Nanoseconds(clock_nanoseconds() - output_since) < kWarmUp - 500ms) warming = look.losses;
    // Long enough after the warm-up for the watch to have said it.
    if (output_since != 0 && clock_nanoseconds() - output_since > 6'000'000'000) break;
    ASSERT_LT(clock_nanoseconds() - t0, 60'000'000'000) << "no output";
  }
  ASSERT_TRUE(at_first_output);
  const std::uint64_t slots = s->pacing.next_slot();
  const PictureLosses losses = s->picture_losses();
  // How much the start costs depends on the machine (a loaded one may lose
  // none, or lose them later); that none of it is the computer's does not.
  EXPECT_EQ(at_first_output->computer_behind(), 0u)
      << at_first_output->lost << " lost, " << at_first_output->starting << " the start's";
  // Whatever the machine: what FFmpeg's encoder took as it warmed up is not
  // the computer's to give up.
  ASSERT_TRUE(warming);
  EXPECT_EQ(warming->computer_behind(), 0u)
      << warming->lost << " lost, " << warming->starting << " the start's, " << warming->held << " held";
  // Where the pipe took the pictures once FFmpeg read (everywhere but a slow
  // pipe, as under wine), the computer is never said to fall behind.
  if (losses.computer_behind() < kLostToWarn && losses.stalls < kLostToWarn) {
    EXPECT_EQ(verdicts.count(KeepUp::ComputerBehind), 0u);
  }
  stop_encoder(*s, *audio);
  EXPECT_EQ(wait_final(s, seconds(20)).phase, StreamPhase::Ended);

  // What FFmpeg read is every picture written, whole.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(count_file); })) << "its input never ended";
  const std::uint64_t read_bytes = std::stoull(test::read_file(count_file));
  const std::size_t header_bytes = picture_stream_header(1024, 512).size();
  const std::size_t block_bytes = picture_block_header(0, moving[0]->size()).size() + moving[0]->size();
  ASSERT_GE(read_bytes, header_bytes);
  EXPECT_EQ((read_bytes - header_bytes) % block_bytes, 0u) << "a picture cut short";
  const std::uint64_t read = (read_bytes - header_bytes) / block_bytes;
  EXPECT_EQ(read, s->feed->written.load());
  // Each slot is a picture FFmpeg read, one counted lost or skipped, or one
  // queued at the stop; the newest picture stands at the stop's slot, which
  // the last tick's slot may already be.
  const PictureLosses final_losses = s->picture_losses();
  const std::uint64_t accounted = read + final_losses.lost + final_losses.repeats + s->feed->unsent_at_stop.load();
  std::printf("%llu slots: %llu read by FFmpeg, %llu lost (%llu the start's), %llu repeats, %llu queued at the stop\n",
              static_cast<unsigned long long>(slots), static_cast<unsigned long long>(read),
              static_cast<unsigned long long>(final_losses.lost), static_cast<unsigned long long>(final_losses.starting),
              static_cast<unsigned long long>(final_losses.repeats),
              static_cast<unsigned long long>(s->feed->unsent_at_stop.load()));
  EXPECT_GE(accounted, slots) << read << " read, " << final_losses.lost << " lost";
  EXPECT_LE(accounted, slots + 1) << read << " read, " << final_losses.lost << " lost";
}

TEST(SpawnEncoder, MissingProgram) {
  auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
  SessionParams p;
  p.ffmpeg = "/nonexistent/ffmpeg";
  auto r = spawn_encoder(std::move(p), *audio);
  EXPECT_FALSE(r.session);
#ifdef _WIN32
  EXPECT_TRUE(r.error.starts_with("Could not start FFmpeg: ")) << r.error;
#else
  EXPECT_EQ(r.error, "Could not start FFmpeg: No such file or directory");
#endif
  std::lock_guard lock(audio->sinks_mutex);
  EXPECT_TRUE(audio->sinks.empty());
}

}  // namespace
}  // namespace vesperine
