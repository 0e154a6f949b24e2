#include "stream/keep_up.h"

#include "stream/encoder_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace vesperine {
namespace {

// One stretch of a session as the window sees it, 10 looks a second; FFmpeg
// reports every second.
struct Step {
  double seconds;
  double rate = 1.0;                 // output seconds per second
  std::uint64_t lost_per_s = 0;  // pictures given up
  bool held = false;                 // FFmpeg reads nothing: its time stands, pictures given up count as held
  bool paused = false;
  KeepUp verdict = KeepUp::Fine;     // at the end of the stretch
};

struct Case {
  const char* what;
  bool live;
  double start_delay_s;  // before FFmpeg's first report
  std::vector<Step> steps;
  // FFmpeg 5 goes silent while held; 7 and newer go on reporting every second
  // with the same output time.
  bool reports_while_held = false;
};

using K = KeepUp;

TEST(KeepUpWatch, JudgesWhatHappensNowAndBlamesWhatHeldTheStream) {
  const Case cases[] = {
      {"keeping up", true, 0.5, {{30}}},
      // FFmpeg's own speed, out/t, stays under 0.9 until 10 d: no matter.
      {"a 1 s start-up", true, 1.0, {{4}, {4}, {4}, {10}}},
      {"a 2 s start-up", true, 2.0, {{4}, {4}, {4}, {10}}},
      {"slow", true, 1.0, {{3, 0.8, 0, false, false, K::Fine}, {6, 0.8, 0, false, false, K::ComputerBehind}}},
      // An output that stops taking the stream slows FFmpeg before holding it
      // up: that is no slowness of the computer's.
      {"slowing into a hold-up, FFmpeg 7",
       true,
       1.0,
       {{6}, {1, 0.3}, {3, 0.0, 0, true}, {1, 3.0}, {6}},
       true},
      {"slowing into a hold-up", true, 1.0, {{6}, {1, 0.3}, {3, 0.0, 0, true}, {1, 3.0}, {6}}},
      {"slow, then keeps up again",
       false,
       1.0,
       {{10, 0.6, 0, false, false, K::ComputerBehind}, {6, 1.0, 0, false, false, K::Fine}}},
      {"one picture now and then", true, 1.0, {{20}, {1, 1.0, 1}, {10}}},
      {"pictures lost", true, 1.0, {{3}, {4, 1.0, 5, false, false, K::ComputerBehind}}},
      {"recovers after a while",
       true,
       1.0,
       {{5, 1.0, 10, false, false, K::ComputerBehind}, {3, 1.0, 0, false, false, K::ComputerBehind}, {4}}},
      // A destination that does not answer holds FFmpeg for 3 s: its output
      // time stands and the pictures given up meanwhile are the destination's.
      {"held by a destination",
       true,
       1.0,
       {{5}, {3, 0.0, 30, true, false, K::DestinationHeld}, {1, 3.0, 0, false, false, K::DestinationHeld}, {6}}},
      {"held by a destination, FFmpeg 7",
       true,
       1.0,
       {{5}, {3, 0.0, 30, true, false, K::DestinationHeld}, {1, 3.0, 0, false, false, K::DestinationHeld}, {6}},
       true},
      {"held with no picture lost, FFmpeg 7", true, 1.0, {{5}, {10, 0.0, 0, true}, {1, 3.0}, {6}}, true},
      {"a recording held up", false, 1.0, {{5}, {3, 0.0, 30, true, false, K::ComputerBehind}}},
      {"paused", false, 1.0, {{5}, {20, 0.0, 0, false, true}, {10}}},
  };
  for (const Case& c : cases) {
    KeepUpWatch watch;
    double now = 100.0, out = 0.0, carry = 0.0, next_report = 100.0 + std::min(0.3, c.start_delay_s);
    StreamStatus status;  // as FFmpeg's reports leave it
    PictureLosses losses;
    double held_for = 0.0;  // the session says it is held once its output has stood 1.5 s
    int look = 0;
    for (const Step& s : c.steps) {
      K verdict = K::Fine;
      for (int i = 0; i < static_cast<int>(s.seconds * 10); ++i, ++look) {
        now += 0.1;
        if (now >= 100.0 + c.start_delay_s && !s.paused) out += 0.1 * s.rate;
        carry += s.lost_per_s * 0.1;
        held_for = s.held ? held_for + 0.1 : 0.0;
        while (carry >= 1.0) {
          ++losses.lost;
          losses.held += s.held ? 1 : 0;
          carry -= 1.0;
        }
        // Until its output starts, FFmpeg reports a time of 0.
        if (now >= 100.0 + std::min(0.3, c.start_delay_s) && now >= next_report) {
          next_report += 1.0;
          if (!s.held || c.reports_while_held) {
            // The muxer's time lags a little, unevenly: whole pictures, a burst
            // of them; held, it stands.
            const double reported = s.held ? seconds_of(status.out_time).value_or(0.0) : std::max(0.0, out - 0.1 * (look % 3));
            apply_progress_line(status, "out_time_us=" + std::to_string(std::llround(reported * 1e6)),
                                duration_of_seconds(now));
          }
        }
        KeepUpLook l;
        l.now = duration_of_seconds(now);
        l.losses = losses;
        l.out_time = status.out_time;
        l.out_time_at = status.out_time_at;
        l.paused = s.paused;
        l.live = c.live;
        l.held = held_for >= 1.5;
        verdict = watch.update(7, l);
      }
      EXPECT_EQ(verdict, s.verdict) << c.what << " at " << now - 100.0 << " s";
    }
  }
}

// FFmpeg as a loaded machine shows it, on a clock that jitters: the window's
// frames come every 1/60 s and up to 16 ms late (Windows' timer; Linux a few
// ms), FFmpeg's reports once a second and as late, its output time lagging
// by whole pictures, unevenly (0-2; a burst of 6 at the report kBurstS, so
// that the window looks slow once). When `hold_s` comes, an output stops taking
// the stream: its output time stands from then on, the picture written next
// blocks, and the session says it is held once that write has lasted 1 s and
// the output time has stood 1.5 s since it last moved (EncoderTimeline::held).
struct JitteryRun {
  double rate;                    // output seconds per second
  std::optional<double> hold_s;   // the output stops moving then
  bool reports_while_held;        // FFmpeg 7 goes on reporting; 5 goes silent
  unsigned seed;
  double until_s;
};
struct JitteryVerdicts {
  std::optional<double> told_s;  // first "can't keep up"
  std::optional<double> held_s;  // first look that saw the hold
};
constexpr double kBurstS = 20.3;
JitteryVerdicts run_jittery(const JitteryRun& r) {
  constexpr double kFirstOutputS = 1.0;
  std::mt19937 rng(r.seed);
  std::uniform_real_distribution<double> late(0.0, 0.016);
  std::uniform_int_distribution<int> lag_pictures(0, 2);
  KeepUpWatch watch;
  StreamStatus status;
  JitteryVerdicts seen;
  const auto output_at = [&](double t) {
    const double moving_until = r.hold_s ? std::min(t, *r.hold_s) : t;
    return std::max(0.0, r.rate * (moving_until - kFirstOutputS));
  };
  double next_report_s = kFirstOutputS + 0.3, report_arrives_s = next_report_s + late(rng);
  for (double now = 0.0; now < r.until_s;) {
    now += 1.0 / 60.0 + late(rng);
    while (report_arrives_s <= now) {
      // The first report after the hold began still shows what came out before it.
      const bool held_all_second = r.hold_s && next_report_s - 1.0 >= *r.hold_s;
      if (!held_all_second || r.reports_while_held) {
        const int lag = std::abs(next_report_s - kBurstS) < 0.01 ? 6 : lag_pictures(rng);
        const double before = seconds_of(status.out_time).value_or(0.0);
        const double reported =
            held_all_second ? before : std::max(before, output_at(next_report_s) - lag / 30.0);
        apply_progress_line(status, "out_time_us=" + std::to_string(std::llround(reported * 1e6)),
                            duration_of_seconds(report_arrives_s));
      }
      next_report_s += 1.0;
      report_arrives_s = next_report_s + late(rng);
    }
    const double write_blocked_s = r.hold_s ? *r.hold_s + 1.0 / 30.0 : 1e9;
    KeepUpLook l;
    l.now = duration_of_seconds(now);
    l.out_time = status.out_time;
    l.out_time_at = status.out_time_at;
    l.live = true;
    l.held = now - write_blocked_s >= 1.0 && now - seconds_of(status.out_time_at) >= 1.5;
    if (l.held && !seen.held_s) seen.held_s = now;
    if (watch.update(9, l) == KeepUp::ComputerBehind && !seen.told_s) seen.told_s = now;
  }
  return seen;
}

TEST(KeepUpWatch, AHoldNotYetSeenIsNeverTheComputersAComputerTrulyBehindIsStillTold) {
  // FFmpeg a little slow (0.92x), its output time lagging a burst once, is
  // not told. An output that then stops taking the stream, at any moment of
  // the second before the next report, is seen as a hold before anything is
  // said: that report's second holds the hold's first part, no measure of
  // the computer until FFmpeg is seen to go on.
  int holds = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    EXPECT_FALSE(run_jittery({0.92, std::nullopt, true, seed, 40.0}).told_s) << "no hold, seed " << seed;
    for (const bool reports_while_held : {false, true}) {
      for (const double phase : {0.05, 0.25, 0.45, 0.65, 0.85}) {
        const double hold_s = kBurstS + phase;
        const JitteryVerdicts v = run_jittery({0.92, hold_s, reports_while_held, seed, hold_s + 5.0});
        ASSERT_TRUE(v.held_s) << "seed " << seed;
        EXPECT_FALSE(v.told_s) << "seed " << seed << (reports_while_held ? ", FFmpeg 7" : ", FFmpeg 5")
                               << ": held from " << hold_s << " s, seen at " << *v.held_s << " s, yet told at "
                               << *v.told_s << " s";
        ++holds;
      }
    }
  }
  EXPECT_EQ(holds, 400);
  // A computer truly behind is told within seconds, and before a hold that
  // comes later; a hold does not hide it.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const JitteryVerdicts slow = run_jittery({0.8, std::nullopt, true, seed, 40.0});
    ASSERT_TRUE(slow.told_s) << "seed " << seed;
    EXPECT_LT(*slow.told_s, 11.0) << "seed " << seed;
    const JitteryVerdicts slow_then_held = run_jittery({0.8, kBurstS + 0.45, false, seed, 30.0});
    ASSERT_TRUE(slow_then_held.told_s && slow_then_held.held_s) << "seed " << seed;
    EXPECT_LT(*slow_then_held.told_s, kBurstS) << "seed " << seed;
  }
}

TEST(KeepUpWatch, TheDestinationLostAtTheEndOfAHoldIsNamedThroughTheHoldsRightAfterIt) {
  // An SRT destination nobody listens on holds FFmpeg as it opens it and is
  // lost at the end; FFmpeg, starting on a busy machine, is held again a
  // moment later. The working RTMP destination is not to blame for that.
  KeepUpWatch watch;
  const auto at = [&](double now_s, bool held, std::vector<std::uint64_t> lost) {
    KeepUpLook l;
    l.now = duration_of_seconds(now_s);
    l.live = true;
    l.held = held;
    l.lost = std::move(lost);
    watch.update(5, l);
  };
  at(10.0, true, {});
  at(13.0, false, {1});
  at(14.0, true, {1});
  EXPECT_EQ(watch.holding(2), std::vector<std::uint64_t>{1});
  // A hold long after is another spell: the SRT destination, gone from the
  // stream by then, cannot hold it; the only one left is named.
  at(15.0, false, {1});
  at(40.0, true, {1});
  EXPECT_EQ(watch.holding(2), std::vector<std::uint64_t>{0});
}

TEST(KeepUpWatch, OneStallOfTheCompositorIsNoVerdictStallAfterStallIs) {
  // A stall loses the few slots no tick came for, at once.
  KeepUpWatch watch;
  PictureLosses losses;
  const auto stall = [&](std::uint64_t slots) {
    losses.lost += slots;
    losses.stalled += slots;
    ++losses.stalls;
  };
  const auto at = [&](double now_s) {
    KeepUpLook l;
    l.now = duration_of_seconds(now_s);
    l.losses = losses;
    l.live = true;
    return watch.update(3, l);
  };
  EXPECT_EQ(at(10.0), KeepUp::Fine);
  stall(7);
  EXPECT_EQ(at(10.1), KeepUp::Fine) << "one hiccup of 7 slots";
  for (int i = 0; i < 4; ++i) {
    stall(5);
    EXPECT_EQ(at(11.0 + i), KeepUp::Fine) << "stall " << i + 2;
  }
  stall(5);
  EXPECT_EQ(at(14.5), KeepUp::Fine) << "behind, not yet for long";
  stall(5);
  EXPECT_EQ(at(16.6), KeepUp::ComputerBehind) << "stall after stall, for 2.5 s";
}

TEST(KeepUpWatch, ANewSessionStartsAfresh) {
  const auto look = [](double now_s, std::uint64_t lost) {
    KeepUpLook l;
    l.now = duration_of_seconds(now_s);
    l.losses.lost = lost;
    return l;
  };
  KeepUpWatch watch;
  EXPECT_EQ(watch.update(1, look(10.0, 0)), KeepUp::Fine);
  EXPECT_EQ(watch.update(1, look(11.0, 50)), KeepUp::Fine) << "not for long yet";
  EXPECT_EQ(watch.update(1, look(13.6, 50)), KeepUp::ComputerBehind);
  EXPECT_EQ(watch.update(2, look(13.7, 0)), KeepUp::Fine) << "the new session's count starts at 0";
}

}  // namespace
}  // namespace vesperine
