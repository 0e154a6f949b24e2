// Whether an encoder keeps up with the service, judged by what happens now, so
// that the operator is told plainly while it does not, and why.
//
// An encoder falls behind when FFmpeg takes pictures slower than they come:
// pictures are then lost (the stream shows each remaining one longer) and
// its output time moves slower than the wall clock. One picture lost now
// and then, or one stall of the compositor, is nothing to worry anybody with;
// several in a few seconds, or an output time that moved less than 0.9 s a
// second over the last seconds, are.
// FFmpeg's own "speed" is no guide: it averages over the whole run, so a slow
// start keeps it low long after the encoder has caught up.
//
// FFmpeg can also stop reading altogether while a destination holds it up (one
// it is opening that does not answer, a network that does not take the
// stream). Pictures lost then are not the computer's fault, and its output
// time standing still meanwhile is not slowness: that is said about the
// destination instead.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "stream/picture_pacing.h"

namespace vesperine {

inline constexpr Nanoseconds kKeepUpWindow = 5s;
inline constexpr std::uint64_t kLostToWarn = 5;  // pictures lost within the window
inline constexpr double kSlowRate = 0.9;            // output seconds per second
// FFmpeg reports every second (half a second on older ones): a longer silence
// means it was held up, and the time before it says nothing about its speed.
inline constexpr Nanoseconds kReportGap = 2500ms;
// An output that stops taking the stream first slows FFmpeg down before it
// holds it up altogether: pictures lost are said to be the computer's falling
// behind only once losing has lasted this long without a hold-up being seen (a write blocked for 1 s,
// the output time standing for 1.5 s). The pictures lost in that onset then
// turn out to be the hold's.
inline constexpr Nanoseconds kSlowConfirm = 2500ms;
// The output time's pace is judged only up to a report FFmpeg is seen to have
// gone on from: its output may have stopped in the second before the newest
// report, a hold that is seen only kStillOutput after it, so that second is
// no measure yet. Slowness is told once the reports so judged show it for
// this long (three reports a second apart), by the reports' own times: how
// late the window's frames run must not decide whether a hold is seen first.
inline constexpr Nanoseconds kSlowReportsSpan = 2s;

enum class KeepUp { Fine, ComputerBehind, DestinationHeld };

// What the window knows of a session at one frame.
struct KeepUpLook {
  Nanoseconds now{0};
  PictureLosses losses;              // the session's pictures lost so far, and whose doing
  std::optional<Nanoseconds> out_time;  // FFmpeg's output time at its last report
  Nanoseconds out_time_at{0};           // when that time last moved (program clock)
  bool paused = false;               // FFmpeg gets nothing while paused: its time stands
  bool live = false;                 // a recording has no destination to wait for
  bool held = false;                 // FFmpeg is held up now
  std::vector<std::uint64_t> lost;   // the destinations the stream has lost so far (tee order)
};

// UI thread only: fed once a frame.
class KeepUpWatch {
 public:
  // Another session than the one watched so far starts the watch afresh.
  KeepUp update(std::uint64_t session_id, const KeepUpLook& look);

  // The destinations (tee order, of `count`) that held the stream up last:
  // those lost since that spell of holds began, since a destination the tee
  // had dropped before cannot hold it; else the only one still taking the
  // stream. Empty when that cannot be known (several still take it).
  std::vector<std::uint64_t> holding(std::size_t count) const;

 private:
  struct Count {
    Nanoseconds at;
    std::uint64_t computer, held;
  };
  std::uint64_t session_id_ = 0;
  std::deque<Count> counts_;                     // the window's worth, oldest first
  std::deque<std::pair<Nanoseconds, Nanoseconds>> reports_;  // (came at, output time), the window's worth
  bool held_ = false;
  std::optional<Nanoseconds> losing_since_;  // when the computer first looked to lose pictures, this spell
  std::optional<Nanoseconds> slow_since_;    // the first judged report that showed it slow, this spell
  std::optional<Nanoseconds> held_at_;              // when FFmpeg was last seen held
  std::vector<std::uint64_t> lost_before_hold_;  // as the latest spell of holds began
  std::vector<std::uint64_t> lost_;              // as last seen
};

}  // namespace vesperine
