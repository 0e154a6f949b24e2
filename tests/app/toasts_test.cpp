#include <gtest/gtest.h>

#include "app/toasts.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

TEST(Toasts, PlainLastsThreeAndAHalfSecondsErrorsSeven) {
  test::ScopedManualClock clock;
  clock->set_seconds(10.0);
  std::vector<Toast> toasts;
  push_toast(toasts, "Going live on 1 destination", false);
  push_toast(toasts, "Couldn't start the stream", true);
  push_toast(toasts, "Going live on 1 destination", false);  // same text twice is shown twice
  expire_toasts(toasts, 13.49);
  EXPECT_EQ(toasts.size(), 3u);
  expire_toasts(toasts, 13.5);  // gone on the first frame at or after expiry
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0].error);
  expire_toasts(toasts, 16.99);
  EXPECT_EQ(toasts.size(), 1u);
  expire_toasts(toasts, 17.0);
  EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace vesperine
