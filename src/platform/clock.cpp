/*
 * Gives elapsed time from a steady clock, or from a test clock while one is installed. Both public
 * readings go through clock_nanoseconds, which checks one shared atomic pointer on every call, so
 * seconds and nanoseconds share a source.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace vesperine {
namespace {

// Not owned: an installed clock must stay alive until it is replaced and no reader is still using
// it.
std::atomic<const TestClock*> g_test_clock{nullptr};

std::int64_t real_elapsed_ns() {
  using namespace std::chrono;
  // Function-local static: initialised once, thread-safe, and the first reading is 0.
  static const steady_clock::time_point origin = steady_clock::now();
  return duration_cast<nanoseconds>(steady_clock::now() - origin).count();
}

}  // namespace

std::int64_t clock_nanoseconds() {
  // The pointer is loaded once, so a swap between the test and the call can't turn it null.
  // Acquire pairs with the release in install_test_clock.
  if (const TestClock* c = g_test_clock.load(std::memory_order_acquire)) return c->now_ns();
  return real_elapsed_ns();
}

double clock_seconds() {
  const std::int64_t ns = clock_nanoseconds();
  // Whole seconds and remainder are converted apart: 2,500,000,000 ns gives 2 + 0.5.
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

void install_test_clock(const TestClock* clock) {
  g_test_clock.store(clock, std::memory_order_release);
}

std::int64_t ManualClock::now_ns() const {
  // atomic_ref needs a non-const object, hence the mutable field.
  return std::atomic_ref<std::int64_t>(ns_).load(std::memory_order_acquire);
}
void ManualClock::set_seconds(double s) {
  // Fractions below a nanosecond are cut off.
  std::atomic_ref<std::int64_t>(ns_).store(static_cast<std::int64_t>(s * 1e9), std::memory_order_release);
}
void ManualClock::advance_seconds(double s) { advance_ns(static_cast<std::int64_t>(s * 1e9)); }
void ManualClock::advance_ns(std::int64_t ns) {
  std::atomic_ref<std::int64_t>(ns_).fetch_add(ns, std::memory_order_acq_rel);
}

}  // namespace vesperine
