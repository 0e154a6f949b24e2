// Program clock.
// Linux: std::chrono::steady_clock (CLOCK_MONOTONIC). Windows: the same
// standard clock (QueryPerformanceCounter underneath); nothing left to write.
#pragma once

#include <cstdint>

namespace vesperine {

// Seconds since the first reading anywhere in the process (that reading is 0.0).
// Monotonic, lock-free after the first call, callable from any thread.
double clock_seconds();

// Nanoseconds on the same monotonic scale, for deadline arithmetic.
std::int64_t clock_nanoseconds();

// Test seam: while a test clock is installed, both readings come from it.
// The product never installs one.
struct TestClock {
  virtual ~TestClock() = default;
  virtual std::int64_t now_ns() const = 0;
};
void install_test_clock(const TestClock* clock);  // nullptr restores the real clock

// A clock a test moves by hand.
class ManualClock final : public TestClock {
 public:
  std::int64_t now_ns() const override;
  void set_seconds(double s);
  void advance_seconds(double s);
  void advance_ns(std::int64_t ns);

 private:
  // Atomic so the thread under test may read while the test advances it.
  alignas(8) mutable std::int64_t ns_ = 0;
};

}  // namespace vesperine
