#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

TEST(Clock, StartsNearZeroAndIsMonotonic) {
  const double a = clock_seconds();
  EXPECT_LT(a, 5.0);  // first read happens at test start-up
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double b = clock_seconds();
  EXPECT_GT(b, a + 0.015);
  EXPECT_LT(b, a + 2.0);
}

TEST(Clock, ManualClockOverridesAndRestores) {
  {
    // Replaces the time source until the block ends, so readings are exact and need no sleep.
    test::ScopedManualClock clock;
    clock->set_seconds(100.0);
    EXPECT_DOUBLE_EQ(clock_seconds(), 100.0);
    clock->advance_seconds(0.5);
    EXPECT_DOUBLE_EQ(clock_seconds(), 100.5);
    EXPECT_EQ(clock_nanoseconds(), 100'500'000'000);
  }
  EXPECT_LT(clock_seconds(), 1000.0);
}

TEST(LocalTime, FormatsFileNamePattern) {
  // The date at second 0 depends on the time zone, so only length and separators are checked.
  const std::string s = local_time_text("%Y-%m-%d %H-%M-%S", 0);
  ASSERT_EQ(s.size(), 19u);
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], ' ');
  EXPECT_EQ(s[13], '-');
}

}  // namespace
}  // namespace vesperine
