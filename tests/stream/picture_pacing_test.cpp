#include "stream/picture_pacing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace vesperine {
namespace {

constexpr std::int64_t kTickNs = 33'333'333;

TEST(PictureLossCounter, AWriteDecidesWhoseItsLossesWere) {
  PictureLossCounter c;
  c.lose(3, LossCause::DuringWrite, 100);
  EXPECT_EQ(c.snapshot().undecided, 3u);
  EXPECT_EQ(c.snapshot().computer(), 0u) << "nobody's until the write ends";
  c.write_ended(100, true);
  EXPECT_EQ(c.snapshot().held, 3u);
  EXPECT_EQ(c.snapshot().undecided, 0u);
  // A loss looked at during a write that ended just before it is counted as that write was.
  c.lose(2, LossCause::DuringWrite, 100);
  EXPECT_EQ(c.snapshot().held, 5u);
  c.lose(4, LossCause::DuringWrite, 200);
  c.write_ended(200, false);
  c.lose(1, LossCause::Computer);
  c.lose(6, LossCause::Starting);
  c.skip(7);
  const PictureLosses l = c.snapshot();
  EXPECT_EQ(l.lost, 16u);
  EXPECT_EQ(l.held, 5u);
  EXPECT_EQ(l.starting, 6u);
  EXPECT_EQ(l.computer(), 5u) << "FFmpeg's start is not the computer's";
  EXPECT_EQ(l.skipped, 7u) << "a skipped picture is no loss";
}

TEST(PictureLossCounter, AHoldTakesTheLossesOfItsOnset) {
  // An output that stops taking the stream slows FFmpeg before it stops it:
  // what was given up in the moment before the blocked write began is the
  // hold's too; what was given up long before is not.
  PictureLossCounter c;
  constexpr std::int64_t s = 1'000'000'000;
  c.lose(2, LossCause::Computer, 0, 10 * s);  // long before
  c.lose(3, LossCause::Computer, 0, 19 * s);
  c.write_ended(19 * s + s / 2, false);  // a short write: nothing changes
  EXPECT_EQ(c.snapshot().computer(), 5u);
  c.write_ended(20 * s, true);  // a hold whose write began at 20 s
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
  {
    LateRule rule(true);
    rule.output_started(t0 - 10s);
    EXPECT_EQ(rule.judge(t0, t0 + 100ms, next(N::Other)), V::Write) << "on time";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Other)), V::GiveUp) << "late, another picture follows";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Same)), V::Skip) << "late, the same picture follows";
    EXPECT_EQ(rule.judge(t0, t0 + 600ms, next(N::Nothing)), V::Write) << "the newest is written however late";
    EXPECT_EQ(rule.cause(t0 + 600ms), LossCause::Computer);
  }
  {
    LateRule rule(true);
    rule.output_started(t0 - 10s);
    // FFmpeg read nothing from t0 to t0 + 4 s: what was offered before it read
    // again is written; what it then gives up catching up is the hold's.
    rule.write_ended(t0, t0 + 4s, true);
    EXPECT_EQ(rule.judge(t0 + 3s, t0 + 5s, next(N::Other)), V::Write);
    EXPECT_EQ(rule.judge(t0 + 4100ms, t0 + 5s, next(N::Other)), V::GiveUp);
    EXPECT_EQ(rule.cause(t0 + 5s), LossCause::Held);
    EXPECT_EQ(rule.cause(t0 + 4s + kCatchUpLimit), LossCause::Computer) << "not for ever";
    EXPECT_EQ(rule.judge(t0 + 5s, t0 + 5100ms, next(N::Other)), V::Write);
    EXPECT_EQ(rule.cause(t0 + 5200ms), LossCause::Computer) << "on time again: the hold is over";
  }
  {
    LateRule rule(true);
    // FFmpeg starting: what goes stale before its first output, and in its
    // first seconds of output, is the start's.
    EXPECT_EQ(rule.judge(t0, t0 + 100ms, next(N::Other)), V::Write) << "before it blocks";
    EXPECT_EQ(rule.judge(t0 + 100ms, t0 + 2s, next(N::Other)), V::GiveUp);
    EXPECT_EQ(rule.cause(t0 + 2s), LossCause::Starting);
    EXPECT_EQ(rule.starting_until(), Nanoseconds::max()) << "no output yet";
    rule.output_started(t0 + 2500ms);
    EXPECT_EQ(rule.judge(t0 + 1s, t0 + 2600ms, next(N::Other)), V::GiveUp);
    EXPECT_EQ(rule.cause(t0 + 2600ms), LossCause::Starting) << "the backlog of the start";
    EXPECT_EQ(rule.judge(t0 + 2600ms, t0 + 2700ms, next(N::Other)), V::Write);
    // A warming encoder takes a burst and then nothing for a while.
    EXPECT_EQ(rule.judge(t0 + 2700ms, t0 + 3300ms, next(N::Other)), V::GiveUp);
    EXPECT_EQ(rule.cause(t0 + 3300ms), LossCause::Starting) << "one picture on time does not end the start";
    EXPECT_EQ(rule.cause(t0 + 2500ms + kWarmUp), LossCause::Computer) << "not for ever";
  }
  {
    LateRule recording(false);
    EXPECT_EQ(recording.judge(t0, t0 + 10s, next(N::Other)), V::Write) << "a recording takes every picture";
  }
}

// FFmpeg as the pacing sees it: it takes pictures from its input at `rate`
// times real time, none at all while held up by a destination, and its output
// time moves with what it takes. The writer's loop runs against it, as the
// session's picture writer does, tick by tick with no threads.
struct Simulation {
  struct Stretch {
    double seconds;
    double rate;  // pictures taken per slot; 0: held up
  };
  PictureLossCounter losses;
  Receiver<TimedPicture> rx;
  PicturePacer pacer;
  LateRule rule{true};
  std::int64_t now_ns = 10'000'000'000;
  double can_take = 0.0;                   // pictures FFmpeg would take now
  std::optional<TimedPicture> writing;     // the entry being written
  std::optional<TimedPicture> taken;       // the next entry, already taken from the queue
  std::uint64_t writing_index = 0;
  std::int64_t write_started_ns = 0;
  std::int64_t output_moved_ns = now_ns;
  std::int64_t catch_up_until_ns = 0;
  std::uint64_t written = 0;

  Simulation() {
    rule.output_started(Nanoseconds(now_ns));  // FFmpeg is under way
    auto [tx, r] = make_channel<TimedPicture>(kPictureChannelSize);
    pacer = PicturePacer(std::move(tx));
    rx = std::move(r);
  }

  void run(const std::vector<Stretch>& stretches, bool moving) {
    std::uint8_t n = 0;
    StreamPicture still = std::make_shared<std::vector<std::uint8_t>>(16, 0);
    for (const Stretch& s : stretches) {
      for (int tick = 0; tick < static_cast<int>(s.seconds * 30); ++tick) {
        now_ns += kTickNs;
        can_take = std::min(can_take + s.rate, 2.0 * kPictureChannelSize);
        write();
        PacingTick t;
        t.picture = moving ? std::make_shared<std::vector<std::uint8_t>>(16, ++n) : still;
        t.due = t.now = Nanoseconds(now_ns);
        if (write_is_held(write_started_ns, output_moved_ns, now_ns) || output_stands_still(output_moved_ns, now_ns) ||
            now_ns < catch_up_until_ns) {
          t.cause = LossCause::Held;
        } else if (write_started_ns != 0) {
          t.cause = LossCause::DuringWrite;
          t.write_started_ns = write_started_ns;
        }
        pacer.offer(t, losses);
      }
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
        const auto verdict = write_started_ns != 0 ? LateRule::Verdict::Write
                                                   : rule.judge(writing->offered + i * Nanoseconds(kTickNs), now, next);
        if (verdict == LateRule::Verdict::Skip) {
          losses.skip(1);
        } else if (verdict == LateRule::Verdict::GiveUp) {
          losses.lose(1, rule.cause(now));
        } else {
          if (can_take < 1.0) {
            if (write_started_ns == 0) write_started_ns = now_ns;
            return;  // the write blocks
          }
          can_take -= 1.0;
          ++written;
          output_moved_ns = now_ns;
          if (write_started_ns != 0) {
            const bool was_hold = Nanoseconds(now_ns - write_started_ns) >= kHeldWrite;
            losses.write_ended(write_started_ns, was_hold);
            rule.write_ended(Nanoseconds(write_started_ns), now, was_hold);
            write_started_ns = 0;
          }
        }
        catch_up_until_ns = rule.catch_up_until().count();
        ++writing_index;
      }
      writing.reset();
    }
  }
};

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
  };
  const Case cases[] = {
      {"slide, held, fast catch-up", false, {{2, 1.0}, {4, 0.0}, {10, 3.0}}, false},
      {"slide, held, slow catch-up", false, {{2, 1.0}, {4, 0.0}, {10, 1.2}}, false},
      {"moving, held, fast catch-up", true, {{2, 1.0}, {4, 0.0}, {10, 3.0}}, false},
      {"moving, held, slow catch-up", true, {{2, 1.0}, {4, 0.0}, {10, 1.2}}, false},
      {"moving, held at the very start", true, {{5, 0.0}, {10, 2.0}}, false},
      {"moving, a slow encoder", true, {{10, 0.6}}, true},
  };
  for (const Case& c : cases) {
    Simulation sim;
    sim.run(c.stretches, c.moving);
    const PictureLosses l = sim.losses.snapshot();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(l.undecided, 0u);
    if (c.computer_loses) {
      EXPECT_GE(l.computer(), 5u);
      continue;
    }
    EXPECT_EQ(l.computer(), 0u) << l.lost << " lost, " << l.held << " held";
    if (c.moving) {
      EXPECT_GT(l.held, 0u);
    } else {
      EXPECT_EQ(l.lost, 0u) << "a slide waits through the hold and skips only its own repeats";
    }
  }
}

}  // namespace
}  // namespace vesperine
