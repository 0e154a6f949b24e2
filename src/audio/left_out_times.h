// The moments a live stream's sound left out, kept for its pictures, which
// leave out the same ones (audio/sound_pacing.h says when sound is left out),
// and where the sound and the pictures of one stream agree on a program held
// up for over a second.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace vesperine {

// When a live stream's sound left time out, by the blocks' due times, for
// its pictures to leave out the same moments. A picture takes the time left
// out by the moment its tick was due, not by the moment a late tick ran: a
// tick that ran half a second late behind a second of leaving out would
// otherwise land that far back, ahead of its sound, until the leaving out
// stopped.
//
// Readers take no lock: the mixer never waits for one. Writers (the mixer,
// and a session's pacing for a hold-up, below) take mutex_ only to apply one
// step. The newest kKept steps are kept, far more than a tick is ever late.
//
// A program held up for over a second: the mixer skips what it could not mix
// in time, and the compositor's ticks may have stopped as well, or not. The
// time neither the sound nor the pictures had is left out of both, once, by
// whichever of the two comes back first; the other follows what it decided.
// What only one side missed is that side's own: the sound the pictures hold
// goes as silence in its place, and pictures the sound holds are a stall.
class LeftOutTimes {
 public:
  static constexpr std::size_t kKept = 1024;  // 10 s of blocks left out one after another
  // Longer than this with neither sound nor pictures is left out of both (the
  // mixer's own limit for skipping rather than catching up).
  static constexpr std::int64_t kHeldUpNs = 1'000'000'000;

  // `amount_ns` more was left out at `due_ns` (never earlier than the step
  // before).
  void add(std::int64_t due_ns, std::int64_t amount_ns);
  // All that was left out at or before `due_ns`.
  std::int64_t total_by(std::int64_t due_ns) const;

  // ---- A program held up for over a second ----
  // The mixer, at every wake-up before it mixes: the sound up to `until_ns`
  // is decided (mixed in this wake-up, or skipped).
  void sound_decided(std::int64_t until_ns);
  // The mixer skips the sound from `from_ns` for `skipped_ns`. Of it, what
  // the pictures already left out stays left out; what they hold goes as
  // silence; the rest, when longer than kHeldUpNs, is left out here.
  struct Skip {
    std::int64_t silence_ns = 0;
    std::int64_t left_out_ns = 0;
  };
  Skip skip(std::int64_t from_ns, std::int64_t skipped_ns);
  // The pacing, for each tick whose picture it places (due at `due_ns`): its
  // picture holds the stream up to `until_ns`. Returns the time left out now
  // (0 but after a hold-up the mixer has not come back from yet), to be
  // counted before the picture is placed by total_by(due_ns).
  std::int64_t picture_placed(std::int64_t due_ns, std::int64_t until_ns);

 private:
  void add_locked(std::int64_t due_ns, std::int64_t amount_ns);

  // Step k lives at k % kKept until step k + kKept takes its place.
  std::array<std::atomic<std::int64_t>, kKept> due_ns_{};
  std::array<std::atomic<std::int64_t>, kKept> before_ns_{};  // the total before the step
  std::array<std::atomic<std::int64_t>, kKept> after_ns_{};   // and after it
  std::atomic<std::uint64_t> steps_{0};
  std::atomic<std::int64_t> total_ns_{0};  // written under mutex_

  // Held by a writer for one step; nothing else is taken while it is held.
  std::mutex mutex_;
  // guarded by mutex_
  std::optional<std::int64_t> sound_until_ns_;     // the mixer's: decided up to here
  std::optional<std::int64_t> pictures_until_ns_;  // the pacing's: the newest picture holds the stream up to here
  std::optional<std::pair<std::int64_t, std::int64_t>> pictures_cut_;  // the pacing left out [first, second)
  std::int64_t last_due_ns_ = 0;
};

}  // namespace vesperine
