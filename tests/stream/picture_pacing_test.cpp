#include "stream/picture_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace vesperine {
namespace {

constexpr std::int64_t kTickNs = 33'333'333;

TEST(PictureLossCounter, AWriteDecidesWhoseItsLossesWere) {
  PictureLossCounter c;
  c.lose(3, LossCause::DuringWrite, std::nullopt, 100ns);
  EXPECT_EQ(c.snapshot().undecided, 3u);
  EXPECT_EQ(c.snapshot().computer(), 0u) << "nobody's until the write ends";
  c.write_ended(100ns, true);
  EXPECT_EQ(c.snapshot().held, 3u);
  EXPECT_EQ(c.snapshot().undecided, 0u);
  // A loss looked at during a write that ended just before it is counted as that write was.
  c.lose(2, LossCause::DuringWrite, std::nullopt, 100ns);
  EXPECT_EQ(c.snapshot().held, 5u);
  c.lose(4, LossCause::DuringWrite, std::nullopt, 200ns);
  c.write_ended(200ns, false);
  c.lose(1, LossCause::Computer);
  c.lose(6, LossCause::Starting);
  c.repeat(7);
  const PictureLosses l = c.snapshot();
  EXPECT_EQ(l.lost, 16u);
  EXPECT_EQ(l.held, 5u);
  EXPECT_EQ(l.starting, 6u);
  EXPECT_EQ(l.computer(), 5u) << "FFmpeg's start is not the computer's";
  EXPECT_EQ(l.repeats, 7u) << "a repeat is no loss";
}

TEST(PictureLossCounter, AHoldTakesTheLossesOfItsOnset) {
  // An output that stops taking the stream slows FFmpeg before it stops it:
  // what was given up in the moment before the blocked write began is the
  // hold's too; what was given up long before is not.
  PictureLossCounter c;
  c.lose(2, LossCause::Computer, 10s);  // long before
  c.lose(3, LossCause::Computer, 19s);
  c.write_ended(19500ms, false);  // a short write: nothing changes
  EXPECT_EQ(c.snapshot().computer(), 5u);
  c.write_ended(20s, true);  // a hold whose write began at 20 s
  EXPECT_EQ(c.snapshot().held, 3u);
  EXPECT_EQ(c.snapshot().computer(), 2u);
}

TEST(PictureLossCounter, AReaderNeverSeesMoreHeldThanLost) {
  // The window reads the counts while the pacing adds to them: it must never
  // see a held loss without its loss (computer() would wrap to a huge count).
  PictureLossCounter c;
  std::atomic<bool> stop{false};
  std::thread adder([&] {
    while (!stop.load()) c.lose(1, LossCause::Held);
  });
  std::uint64_t looks = 0;
  for (; looks < 2'000'000; ++looks) {
    const PictureLosses l = c.snapshot();
    ASSERT_LE(l.held, l.lost);
    ASSERT_EQ(l.computer(), 0u);
  }
  stop = true;
  adder.join();
}

TEST(LateRule, WhatIsGivenUpAndWhose) {
  using V = LateRule::Verdict;
  using N = LateRule::Next;
  const Nanoseconds t0 = 100s;
  const auto next = [](N n) { return [n] { return n; }; };
  // Whose a picture given up at `t` is, FFmpeg's output moving just before.
  const auto cause_at = [](EncoderTimeline& timeline, Nanoseconds t) {
    timeline.output_moved(t - 100ms, true);
    return timeline.cause(t).first;
  };
  {
    EncoderTimeline timeline;
    LateRule rule(true, timeline);
    timeline.output_moved(t0 - 10s, true);
    EXPECT_EQ(rule.judge(t0, t0 + 100ms, next(N::Other)), V::Write) << "on time";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Other)), V::Lose) << "late, another picture follows";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Same)), V::Repeat) << "late, the same picture follows";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Nothing)), V::Write) << "the newest is written however late";
    EXPECT_EQ(cause_at(timeline, t0 + 600ms), LossCause::Computer);
  }
  {
    EncoderTimeline timeline;
    LateRule rule(true, timeline);
    timeline.output_moved(t0 - 10s, true);
    timeline.output_moved(t0, true);
    // FFmpeg read nothing from t0 to t0 + 4 s: what was offered before it read
    // again is written; what it then gives up catching up is the hold's.
    timeline.write_began(t0);
    EXPECT_EQ(timeline.cause(t0 + 2s).first, LossCause::Held) << "a write blocked, nothing coming out";
    EXPECT_TRUE(timeline.write_ended(t0 + 4s).was_hold);
    EXPECT_EQ(rule.judge(t0 + 3s, t0 + 5s, next(N::Other)), V::Write);
    EXPECT_EQ(rule.judge(t0 + 4100ms, t0 + 5s, next(N::Other)), V::Lose);
    EXPECT_EQ(cause_at(timeline, t0 + 5s), LossCause::Held);
    EXPECT_EQ(cause_at(timeline, t0 + 4s + kCatchUpLimit), LossCause::Computer) << "not for ever";
    EXPECT_EQ(rule.judge(t0 + 4500ms, t0 + 4990ms, next(N::Other)), V::Write) << "just inside the limit";
    EXPECT_EQ(cause_at(timeline, t0 + 5s), LossCause::Held) << "still the backlog: the next one may be just past it";
    EXPECT_EQ(rule.judge(t0 + 5s, t0 + 5100ms, next(N::Other)), V::Write);
    EXPECT_EQ(cause_at(timeline, t0 + 5200ms), LossCause::Computer) << "on time again: the hold is over";
  }
  {
    EncoderTimeline timeline;
    LateRule rule(true, timeline);
    // FFmpeg starting: what goes stale before its first output, and in its
    // first seconds of output, is the start's; a write blocked meanwhile is no hold.
    EXPECT_EQ(rule.judge(t0, t0 + 100ms, next(N::Other)), V::Write) << "before it blocks";
    timeline.write_began(t0 + 100ms);
    EXPECT_EQ(timeline.cause(t0 + 2s).first, LossCause::Starting);
    EXPECT_FALSE(timeline.held(t0 + 2s));
    EXPECT_FALSE(timeline.write_ended(t0 + 2400ms).was_hold);
    EXPECT_EQ(rule.judge(t0 + 100ms, t0 + 2400ms, next(N::Other)), V::Lose);
    EXPECT_EQ(timeline.cause(t0 + 2400ms).first, LossCause::Starting);
    timeline.output_moved(t0 + 2500ms, true);
    EXPECT_EQ(rule.judge(t0 + 1s, t0 + 2600ms, next(N::Other)), V::Lose);
    EXPECT_EQ(cause_at(timeline, t0 + 2600ms), LossCause::Starting) << "the backlog of the start";
    EXPECT_EQ(rule.judge(t0 + 2600ms, t0 + 2700ms, next(N::Other)), V::Write);
    // A warming encoder takes a burst and then nothing for a while.
    EXPECT_EQ(rule.judge(t0 + 2700ms, t0 + 3300ms, next(N::Other)), V::Lose);
    EXPECT_EQ(cause_at(timeline, t0 + 3300ms), LossCause::Starting) << "one picture on time does not end the start";
    // Warmed up, but nothing written on time since: it still works off what
    // queued while it started.
    EXPECT_EQ(cause_at(timeline, t0 + 2500ms + kWarmUp), LossCause::Starting) << "the start's backlog";
    EXPECT_EQ(rule.judge(t0 + 2500ms + kWarmUp, t0 + 2600ms + kWarmUp, next(N::Other)), V::Write);
    EXPECT_EQ(cause_at(timeline, t0 + 2700ms + kWarmUp), LossCause::Computer) << "on time again: the start is over";
  }
  {
    EncoderTimeline timeline;
    LateRule rule(true, timeline);
    // An encoder that never catches up after its start is the computer's in the end.
    timeline.output_moved(t0, true);
    EXPECT_EQ(rule.judge(t0 + 1s, t0 + 1100ms, next(N::Other)), V::Write) << "on time, in the warm-up";
    EXPECT_EQ(cause_at(timeline, t0 + kWarmUp + 1s), LossCause::Starting);
    EXPECT_EQ(cause_at(timeline, t0 + kWarmUp + kCatchUpLimit), LossCause::Computer) << "not for ever";
  }
  {
    EncoderTimeline timeline;
    LateRule recording(false, timeline);
    EXPECT_EQ(recording.judge(t0, t0 + 10s, next(N::Other)), V::Write) << "a recording takes every picture";
  }
}

TEST(LateRule, ALateRepeatGoesThroughOnceAKeyFrameIntervalWithoutAPicture) {
  // Slots 0 to 299 judged in turn, each offered on its tick and judged 2 s
  // later (10 ms where `on_time` says), followed by `next` (the last by
  // nothing): which of them are written.
  using N = LateRule::Next;
  struct Case {
    const char* what;
    bool live;
    N next;
    std::vector<std::uint64_t> on_time;
    std::vector<std::uint64_t> written;
  };
  constexpr std::uint64_t kSlots = 300;
  std::vector<std::uint64_t> every_slot(kSlots);
  std::iota(every_slot.begin(), every_slot.end(), 0u);
  const Case cases[] = {
      {"a late slide: the first, one each 1.5 s, and the newest", true, N::Same, {},
       {0, 45, 90, 135, 180, 225, 270, 299}},
      {"a picture on time starts the interval again", true, N::Same, {20, 100},
       {0, 20, 65, 100, 145, 190, 235, 280, 299}},
      {"late pictures followed by others: the newest", true, N::Other, {}, {299}},
      {"a recording takes every picture", false, N::Same, {}, every_slot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncoderTimeline timeline;
    LateRule rule(c.live, timeline);
    std::vector<std::uint64_t> written;
    for (std::uint64_t slot = 0; slot < kSlots; ++slot) {
      const Nanoseconds offered = 100s + static_cast<std::int64_t>(slot) * Nanoseconds(kTickNs);
      const bool on_time = std::find(c.on_time.begin(), c.on_time.end(), slot) != c.on_time.end();
      const Nanoseconds now = offered + (on_time ? 10ms : 2s);
      const auto next = [&] { return slot + 1 < kSlots ? c.next : N::Nothing; };
      const LateRule::Verdict v = rule.judge(offered, now, next, slot);
      if (v == LateRule::Verdict::Write) written.push_back(slot);
      EXPECT_NE(v, c.next == N::Same ? LateRule::Verdict::Lose : LateRule::Verdict::Repeat) << "slot " << slot;
    }
    EXPECT_EQ(written, c.written);
  }
}

// FFmpeg as the pacing sees it: it takes pictures from its input at `rate`
// times real time, or none at all (held up by a destination, still loading,
// or busy with what it took before on a loaded computer, when its output time
// still moves), and says how far its output is in a progress report every second.
// The compositor's ticks are due every 1/30 s and run up to `jitter` late, as
// a real loop's wake-ups do. The writer's loop runs against it as the
// session's picture writer does, and the ticks' causes and the writes' ends
// are judged by the functions the session calls, tick by tick with no threads.
struct Simulation {
  struct Stretch {
    double seconds;
    double rate;  // pictures taken per slot's time; 0: none
    bool busy = false;  // its output time moves all the same: it encodes what it took before
  };
  struct Options {
    Nanoseconds jitter{0};       // how late a tick may run
    std::uint32_t seed = 1;
    bool under_way = true;       // else FFmpeg starts with the session and puts nothing out yet
  };
  PictureLossCounter losses;
  Receiver<TimedPicture> rx;
  PicturePacer pacer;
  EncoderTimeline timeline;  // what the session's threads share (PictureFeed)
  LateRule rule{true, timeline};
  std::mt19937 rng;
  std::uniform_int_distribution<std::int64_t> late;
  std::int64_t due_ns = 10'000'000'000;
  std::int64_t now_ns = due_ns;

  // FFmpeg
  double can_take = 0.0;             // pictures it would take now
  std::uint64_t taken_by_ffmpeg = 0;  // slots it has read: what the viewers get
  std::uint64_t reported = 0;         // as of its last progress report
  std::int64_t next_report_ns = due_ns + 1'000'000'000;
  bool busy = false;                  // this stretch's

  // The writer
  std::optional<TimedPicture> writing;  // the entry being written
  std::optional<TimedPicture> taken;    // the next entry, already taken from the queue
  std::uint64_t writing_index = 0;
  std::optional<std::uint64_t> last_written;  // the slot of the newest picture FFmpeg took
  std::uint64_t largest_gap = 0;              // the most slots between two pictures FFmpeg took

  explicit Simulation(Options o) : rng(o.seed), late(0, o.jitter.count()) {
    if (o.under_way) {
      reported = 1;
      timeline.output_moved(Nanoseconds(now_ns) - 9s, true);  // long before
      timeline.output_moved(Nanoseconds(now_ns), true);
    }
    auto [tx, r] = make_channel<TimedPicture>(kPictureChannelSize);
    pacer = PicturePacer(std::move(tx));
    rx = std::move(r);
  }

  void run(const std::vector<Stretch>& stretches, bool moving) {
    std::uint8_t n = 0;
    StreamPicture still = std::make_shared<std::vector<std::uint8_t>>(16, 0);
    for (const Stretch& s : stretches) {
      busy = s.busy;
      for (int tick = 0; tick < static_cast<int>(s.seconds * 30); ++tick) {
        due_ns += kTickNs;
        const std::int64_t before_ns = now_ns;
        now_ns = std::max(now_ns, due_ns + late(rng));
        can_take = std::min(can_take + s.rate * static_cast<double>(now_ns - before_ns) / kTickNs,
                            2.0 * kPictureChannelSize);
        report();
        write();
        PacingTick t;
        t.picture = moving ? std::make_shared<std::vector<std::uint8_t>>(16, ++n) : still;
        t.due = Nanoseconds(due_ns);
        t.now = Nanoseconds(now_ns);
        std::tie(t.cause, t.write) = timeline.cause(t.now);
        pacer.offer(t, losses);
      }
    }
  }

  // FFmpeg's progress reports due by now: its output time moved when it took
  // pictures since the one before.
  void report() {
    for (; next_report_ns <= now_ns; next_report_ns += 1'000'000'000) {
      const bool moved = taken_by_ffmpeg != reported || busy;
      reported = taken_by_ffmpeg;
      if (moved) timeline.output_moved(Nanoseconds(next_report_ns), reported > 0);
    }
  }

  // The writer: each queued picture written, skipped or given up, while FFmpeg takes them.
  void write() {
    for (;;) {
      if (!writing) {
        TimedPicture p;
        if (taken) {
          writing = std::exchange(taken, std::nullopt);
        } else if (rx.try_recv(p) == RecvStatus::Received) {
          writing = std::move(p);
        } else {
          return;
        }
        writing_index = 0;
      }
      while (writing_index < writing->count) {
        const std::uint64_t i = writing_index;
        const auto next = [&] {
          if (i + 1 < writing->count) return LateRule::Next::Same;
          TimedPicture p;
          if (!taken && rx.try_recv(p) == RecvStatus::Received) taken = std::move(p);
          if (!taken) return LateRule::Next::Nothing;
          return taken->picture == writing->picture ? LateRule::Next::Same : LateRule::Next::Other;
        };
        const Nanoseconds now(now_ns);
        const bool blocked = timeline.write().has_value();  // a blocked write goes on
        LateRule::Verdict verdict = LateRule::Verdict::Write;
        if (!blocked) verdict = rule.judge(writing->offered + i * Nanoseconds(kTickNs), now, next, writing->slot + i);
        if (verdict == LateRule::Verdict::Repeat) {
          losses.repeat(1);
        } else if (verdict == LateRule::Verdict::Lose) {
          losses.lose(1, timeline.cause(now).first, now);
        } else {
          if (!blocked) timeline.write_began(now);
          if (can_take < 1.0) return;  // the write blocks
          can_take -= 1.0;
          ++taken_by_ffmpeg;
          const std::uint64_t slot = writing->slot + i;
          if (last_written) largest_gap = std::max(largest_gap, slot - *last_written);
          last_written = slot;
          const EncoderTimeline::WriteEnd end = timeline.write_ended(now);
          losses.write_ended(end.began, end.was_hold);
        }
        ++writing_index;
      }
      writing.reset();
    }
  }

  // The slots whose pictures are neither taken nor accounted for yet: in the
  // writer's hands, queued, or waiting in the pacer. Ends the simulation.
  std::uint64_t still_on_the_way() {
    std::uint64_t n = (writing ? writing->count - writing_index : 0) + (taken ? taken->count : 0);
    TimedPicture p;
    while (rx.try_recv(p) == RecvStatus::Received) n += p.count;
    std::atomic<std::uint64_t> waiting{0};
    pacer.stop(Nanoseconds(now_ns), 0s, false, losses, waiting);
    return n + waiting.load();
  }
};

// Ticks run late by up to a few ms on Linux and by a timer's 16 ms on Windows.
constexpr Nanoseconds kJitters[] = {0ms, 4ms, 16ms};
constexpr std::uint32_t kSeeds = 20;

// Every slot the pacer handed out is one FFmpeg took, one counted lost or
// skipped, or one still on its way: the counts say what really arrived.
void expect_every_slot_accounted_for(Simulation& sim) {
  const std::uint64_t slots = sim.pacer.next_slot();
  const PictureLosses l = sim.losses.snapshot();
  const std::uint64_t on_the_way = sim.still_on_the_way();
  EXPECT_EQ(sim.taken_by_ffmpeg + l.lost + l.repeats + on_the_way, slots)
      << sim.taken_by_ffmpeg << " taken, " << l.lost << " lost, " << l.repeats << " repeats, " << on_the_way
      << " on the way";
}

// FFmpeg makes key frames only at pictures it gets: the viewers' stream must
// hold one in every 2 s of its time, or a viewer who joins waits.
void expect_a_picture_every_key_frame_interval(const Simulation& sim) {
  EXPECT_GT(sim.taken_by_ffmpeg, 1u);
  EXPECT_LT(sim.largest_gap, 2 * kPicturesPerSecond) << "slots between two pictures FFmpeg took";
}

TEST(PacingSimulation, WhatADestinationHoldingTheStreamCostsIsItsOwn) {
  // A destination that does not answer holds FFmpeg up for 4 s; then it works
  // off what queued meanwhile. A slide loses nothing a viewer sees; a moving
  // picture loses pictures, all of them the destination's. An encoder too slow
  // for the service loses pictures of its own, and they are the computer's.
  struct Case {
    const char* what;
    bool moving;
    std::vector<Simulation::Stretch> stretches;
    bool computer_loses;
    bool under_way = true;  // else FFmpeg starts with the session
  };
  const Case cases[] = {
      {"slide, held, fast catch-up", false, {{2, 1.0}, {4, 0.0}, {10, 3.0}}, false},
      {"slide, held, slow catch-up", false, {{2, 1.0}, {4, 0.0}, {10, 1.2}}, false},
      {"moving, held, fast catch-up", true, {{2, 1.0}, {4, 0.0}, {10, 3.0}}, false},
      {"moving, held, slow catch-up", true, {{2, 1.0}, {4, 0.0}, {10, 1.2}}, false},
      {"moving, held at the very start", true, {{5, 0.0}, {10, 2.0}}, false},
      // Before its first output nothing is a hold: a destination slow to
      // answer as FFmpeg starts costs the start, never a hold nor the computer.
      {"moving, a start that waits 3 s for a destination", true, {{3, 0.0}, {10, 2.0}}, false, false},
      {"moving, a slow encoder", true, {{10, 0.6}}, true},
  };
  for (const Nanoseconds jitter : kJitters) {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      for (const Case& c : cases) {
        Simulation sim({jitter, seed, c.under_way});
        sim.run(c.stretches, c.moving);
        const PictureLosses l = sim.losses.snapshot();
        SCOPED_TRACE(testing::Message() << c.what << ", ticks up to " << jitter.count() / 1'000'000
                                        << " ms late, seed " << seed);
        EXPECT_EQ(l.undecided, 0u);
        if (c.computer_loses) {
          EXPECT_GE(l.computer(), 5u);
        } else {
          EXPECT_EQ(l.computer(), 0u) << l.lost << " lost, " << l.held << " held";
          if (!c.under_way) {
            EXPECT_GT(l.starting, 0u);
            EXPECT_EQ(l.held, 0u) << "nothing before the first output is a hold";
          } else if (c.moving) {
            EXPECT_GT(l.held, 0u);
          } else {
            EXPECT_EQ(l.lost, 0u) << "a slide waits through the hold and skips only its own repeats";
            expect_a_picture_every_key_frame_interval(sim);
          }
        }
        expect_every_slot_accounted_for(sim);
      }
    }
  }
}

TEST(PacingSimulation, AWarmingEncoderCostsTheStartAndAFallingBehindOneTheComputer) {
  // FFmpeg loads and connects for a while, puts out its first pictures, and
  // its encoder then takes a burst and none for a while as it warms up. What
  // that costs is the start's, and so is the backlog a long start leaves. Once
  // it has warmed up and caught up, an encoder too slow for the service is the
  // computer's, whatever came before.
  struct Case {
    const char* what;
    std::vector<Simulation::Stretch> stretches;
    bool computer_loses;
  };
  const Case cases[] = {
      {"warms up, then keeps up", {{1.5, 0.0}, {0.3, 4.0}, {0.8, 0.0}, {0.2, 4.0}, {0.6, 0.0}, {10, 1.0}}, false},
      {"a slow start", {{3, 0.0}, {0.5, 3.0}, {0.9, 0.0}, {10, 1.2}}, false},
      // Nine seconds to its first output, and then FFmpeg works off the sound
      // that queued meanwhile, taking few pictures, for longer than its warm-up.
      {"a long start and its backlog", {{9, 0.0}, {0.3, 4.0}, {7, 0.4}, {2, 3.0}, {10, 1.0}}, false},
      {"warms up, then falls behind", {{1.5, 0.0}, {0.3, 4.0}, {0.8, 0.0}, {0.2, 4.0}, {0.6, 0.0}, {10, 0.6}}, true},
  };
  for (const Nanoseconds jitter : kJitters) {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      for (const Case& c : cases) {
        Simulation sim({jitter, seed, false});
        SCOPED_TRACE(testing::Message() << c.what << ", ticks up to " << jitter.count() / 1'000'000
                                        << " ms late, seed " << seed);
        // Through the warm-up, in steps: nothing may be put on the computer at any moment of it.
        std::vector<Simulation::Stretch> warm_up;
        for (const auto& s : c.stretches) {
          if (&s == &c.stretches.back()) break;
          warm_up.push_back(s);
        }
        for (const auto& s : warm_up) {
          sim.run({s}, true);
          EXPECT_EQ(sim.losses.snapshot().computer(), 0u) << "during the start";
        }
        const PictureLosses started = sim.losses.snapshot();
        EXPECT_GT(started.lost, 0u) << "the start cost pictures";
        EXPECT_EQ(started.lost, started.starting) << "all of them the start's: nothing before it is a hold";
        sim.run({c.stretches.back()}, true);
        const PictureLosses l = sim.losses.snapshot();
        EXPECT_EQ(l.undecided, 0u);
        if (c.computer_loses) {
          EXPECT_GE(l.computer(), 5u) << "a slow encoder is still the computer's";
        } else {
          EXPECT_EQ(l.computer(), 0u) << l.lost << " lost, " << l.starting << " the start's";
        }
        expect_every_slot_accounted_for(sim);
      }
    }
  }
}

TEST(PacingSimulation, TheViewersGetAPictureInEveryKeyFrameInterval) {
  // A loaded computer: FFmpeg takes no picture for seconds at a time while it
  // works on what it took (its output moves: no hold), or takes them slowly.
  // A slide waits as one picture over many slots and its late repeats are
  // skipped, but not all of them: FFmpeg gets one often enough to make its
  // key frames. Moving pictures given up late never starve it either, while
  // it takes any at all: the newest is always written.
  struct Case {
    const char* what;
    bool moving;
    std::vector<Simulation::Stretch> stretches;
  };
  const Case cases[] = {
      {"slide, a busy encoder", false, {{2, 1.0}, {15, 0.0, true}, {10, 1.0}}},
      {"slide, busy again and again",
       false,
       {{2, 1.0}, {6, 0.0, true}, {0.5, 2.0}, {3, 0.0, true}, {0.5, 2.0}, {6, 0.0, true}, {10, 0.9}}},
      {"slide, a very slow encoder", false, {{10, 0.1}}},
      {"moving, a very slow encoder", true, {{10, 0.1}}},
      {"moving, busy for short whiles",
       true,
       {{2, 1.0}, {1, 0.0, true}, {0.3, 2.0}, {1, 0.0, true}, {0.3, 2.0}, {1, 0.0, true}, {10, 0.9}}},
  };
  for (const Nanoseconds jitter : kJitters) {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      for (const Case& c : cases) {
        Simulation sim({jitter, seed});
        sim.run(c.stretches, c.moving);
        SCOPED_TRACE(testing::Message() << c.what << ", ticks up to " << jitter.count() / 1'000'000
                                        << " ms late, seed " << seed);
        expect_a_picture_every_key_frame_interval(sim);
        const PictureLosses l = sim.losses.snapshot();
        if (c.moving) {
          EXPECT_GT(l.computer_behind(), 0u) << "pictures were lost";
        } else {
          EXPECT_EQ(l.lost, 0u) << "a repeat written for its key frame is no loss";
          EXPECT_GT(l.repeats, 0u) << "late repeats are still left out in between";
        }
        expect_every_slot_accounted_for(sim);
      }
    }
  }
}

}  // namespace
}  // namespace vesperine
