#include "audio/left_out_times.h"

#include <algorithm>

#include "audio/sound_pacing.h"

namespace vesperine {

void LeftOutTimes::add(std::int64_t due_ns, std::int64_t amount_ns) {
  std::lock_guard lock(mutex_);
  add_locked(due_ns, amount_ns);
}

void LeftOutTimes::add_locked(std::int64_t due_ns, std::int64_t amount_ns) {
  const std::uint64_t k = steps_.load(std::memory_order_relaxed);
  // The search below walks back by due time: a step is never earlier than
  // the one before, whichever side wrote either.
  if (k > 0) due_ns = std::max(due_ns, last_due_ns_);
  last_due_ns_ = due_ns;
  // A reader that sees any of the values below also sees steps_ at k or
  // later, and so knows whether the slot it read was being overwritten.
  std::atomic_thread_fence(std::memory_order_release);
  const std::size_t at = k % kKept;
  const std::int64_t before = total_ns_.load(std::memory_order_relaxed);
  due_ns_[at].store(due_ns, std::memory_order_relaxed);
  before_ns_[at].store(before, std::memory_order_relaxed);
  after_ns_[at].store(before + amount_ns, std::memory_order_relaxed);
  total_ns_.store(before + amount_ns, std::memory_order_relaxed);
  steps_.store(k + 1, std::memory_order_release);
}

std::int64_t LeftOutTimes::total_by(std::int64_t due_ns) const {
  const std::uint64_t steps = steps_.load(std::memory_order_acquire);
  std::optional<std::int64_t> oldest_before;  // the total before the oldest step read
  for (std::uint64_t k = steps; k-- > 0;) {
    const std::size_t at = k % kKept;
    const std::int64_t due = due_ns_[at].load(std::memory_order_relaxed);
    const std::int64_t before = before_ns_[at].load(std::memory_order_relaxed);
    const std::int64_t after = after_ns_[at].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (steps_.load(std::memory_order_relaxed) >= k + kKept) {
      // Overwritten by a newer step meanwhile (or about to be), and the steps
      // before it with it: the oldest one read stands for them.
      return oldest_before.value_or(total_ns_.load(std::memory_order_acquire));
    }
    if (due <= due_ns) return after;
    oldest_before = before;
  }
  return oldest_before.value_or(0);
}

// ---- A program held up for over a second ----

void LeftOutTimes::sound_decided(std::int64_t until_ns) {
  std::lock_guard lock(mutex_);
  sound_until_ns_ = std::max(sound_until_ns_.value_or(until_ns), until_ns);
  // A cut the mixer went past without skipping (it read the clock just
  // before the hold-up): nothing of it is left to agree on.
  if (pictures_cut_ && pictures_cut_->second <= *sound_until_ns_) pictures_cut_.reset();
}

LeftOutTimes::Skip LeftOutTimes::skip(std::int64_t from_ns, std::int64_t skipped_ns) {
  std::lock_guard lock(mutex_);
  const std::int64_t to_ns = from_ns + skipped_ns;
  // The skipped time the pictures have not already left out: before their
  // cut, and after it.
  std::array<std::pair<std::int64_t, std::int64_t>, 2> pieces{};
  std::size_t count = 0;
  if (pictures_cut_ && pictures_cut_->second > from_ns && pictures_cut_->first < to_ns) {
    if (pictures_cut_->first > from_ns) pieces[count++] = {from_ns, pictures_cut_->first};
    if (pictures_cut_->second < to_ns) pieces[count++] = {pictures_cut_->second, to_ns};
  } else {
    pieces[count++] = {from_ns, to_ns};
  }
  Skip skip;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [from, to] = pieces[i];
    // The pictures already stand for the start of it: the stream has that
    // time, and the sound's place in it is kept with silence.
    const std::int64_t held = pictures_until_ns_ ? std::clamp(*pictures_until_ns_ - from, std::int64_t{0}, to - from) : 0;
    const std::int64_t rest = to - from - held;
    skip.silence_ns += held;
    if (rest > kHeldUpNs) {
      // No picture either: the compositor was held up too. Left out of both,
      // from the end of its first block on, as a block left out is.
      add_locked(from + held + kSoundBlockNs, rest);
      skip.left_out_ns += rest;
    } else {
      // The compositor's ticks are under way: they bring pictures for it, or
      // count the slots they miss as their own stall.
      skip.silence_ns += rest;
    }
  }
  if (pictures_cut_ && pictures_cut_->second <= to_ns) pictures_cut_.reset();
  sound_until_ns_ = std::max(sound_until_ns_.value_or(to_ns), to_ns);
  return skip;
}

std::int64_t LeftOutTimes::picture_placed(std::int64_t due_ns, std::int64_t until_ns) {
  std::lock_guard lock(mutex_);
  std::int64_t cut_ns = 0;
  if (sound_until_ns_ && pictures_until_ns_) {
    // The time since the later of the sound and the pictures. Over a second
    // of it means the mixer too is over a second behind: when it wakes it
    // skips rather than catch up, and takes this cut as decided.
    const std::int64_t from = std::max(*sound_until_ns_, *pictures_until_ns_);
    if (due_ns - from > kHeldUpNs) {
      cut_ns = due_ns - from;
      add_locked(from, cut_ns);
      pictures_cut_ = {from, due_ns};
    }
  }
  pictures_until_ns_ = until_ns;
  return cut_ns;
}

}  // namespace vesperine
