// The moments a live stream's sound left out, kept for its pictures, which
// leave out the same ones (audio/sound_pacing.h says when sound is left out).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vesperine {

// When a live stream's sound left time out, by the blocks' due times, for
// its pictures to leave out the same moments. A picture takes the time left
// out by the moment its tick was due, not by the moment a late tick ran: a
// tick that ran half a second late behind a second of leaving out would
// otherwise land that far back, ahead of its sound, until the leaving out
// stopped.
//
// One writer (the mixer) and any readers, with no lock: the mixer never
// waits. The newest kKept steps are kept, far more than a tick is ever late.
class LeftOutTimes {
 public:
  static constexpr std::size_t kKept = 1024;  // 10 s of blocks left out one after another

  // Mixer only: `amount_ns` more was left out at `due_ns` (never earlier
  // than the step before).
  void add(std::int64_t due_ns, std::int64_t amount_ns);
  // All that was left out at or before `due_ns`.
  std::int64_t total_by(std::int64_t due_ns) const;

 private:
  // Step k lives at k % kKept until step k + kKept takes its place.
  std::array<std::atomic<std::int64_t>, kKept> due_ns_{};
  std::array<std::atomic<std::int64_t>, kKept> before_ns_{};  // the total before the step
  std::array<std::atomic<std::int64_t>, kKept> after_ns_{};   // and after it
  std::atomic<std::uint64_t> steps_{0};
  std::atomic<std::int64_t> total_ns_{0};  // written by the mixer only
};

}  // namespace vesperine
