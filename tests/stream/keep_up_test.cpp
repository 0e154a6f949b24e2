#include "stream/keep_up.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

// Feeds a watch at 10 frames a second; each step is (seconds, pictures given up
// per second, speed), and the watch's verdict at the end of each step.
struct Step {
  double seconds;
  std::uint64_t given_up_per_s;
  float speed;
  bool behind;
};

TEST(KeepUpWatch, WarnsWhileTheEncoderFallsBehindAndNotForABlip) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"keeping up", {{20, 0, 1.0f, false}}},
      {"no report yet", {{20, 0, 0.0f, false}}},
      {"one picture now and then", {{20, 0, 1.0f, false}, {1, 1, 1.0f, false}, {10, 0, 1.0f, false}}},
      {"pictures given up", {{3, 0, 1.0f, false}, {2, 5, 1.0f, true}}},
      {"slow for a moment", {{3, 0, 0.5f, false}, {3, 0, 1.0f, false}}},
      {"slow for long", {{6, 0, 0.8f, true}}},
      {"recovers after a while",
       {{5, 10, 1.0f, true}, {3, 0, 1.0f, true}, {4, 0, 1.0f, false}}},
      {"stays behind while it loses", {{5, 10, 1.0f, true}, {20, 3, 1.0f, true}}},
  };
  for (const auto& c : cases) {
    KeepUpWatch watch;
    double now = 100.0, carry = 0.0;
    std::uint64_t given_up = 0;
    for (const Step& s : c.steps) {
      bool behind = false;
      for (int i = 0; i < static_cast<int>(s.seconds * 10); ++i) {
        now += 0.1;
        carry += s.given_up_per_s * 0.1;
        while (carry >= 1.0) {
          ++given_up;
          carry -= 1.0;
        }
        behind = watch.update(1, now, given_up, s.speed);
      }
      EXPECT_EQ(behind, s.behind) << c.what << " at " << now;
    }
  }
}

TEST(KeepUpWatch, ANewSessionStartsAfresh) {
  KeepUpWatch watch;
  EXPECT_FALSE(watch.update(1, 10.0, 0, 1.0f));
  EXPECT_TRUE(watch.update(1, 11.0, 50, 1.0f));
  EXPECT_FALSE(watch.update(2, 11.1, 0, 1.0f)) << "the new session's count starts at 0";
}

}  // namespace
}  // namespace vesperine
