#include "audio/left_out_times.h"

#include <optional>

namespace vesperine {

void LeftOutTimes::add(std::int64_t due_ns, std::int64_t amount_ns) {
  const std::uint64_t k = steps_.load(std::memory_order_relaxed);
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

}  // namespace vesperine
