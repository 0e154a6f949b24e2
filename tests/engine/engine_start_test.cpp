// engine_start as the product uses it: the thread outlives the start call and
// is never stopped, so this test has its process to itself.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/compositor_thread.h"

namespace vesperine {
namespace {

TEST(EngineStartTest, ThreadKeepsRunningAfterTheStartCallReturns) {
  LiveState live;
  live.canvas = CanvasSize{64, 36};
  SharedEngine engine = engine_new(std::move(live));
  const EngineStartResult result = engine_start(engine);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(result.message.empty());

  // The first render publishes at once; the forced idle render follows about a second later.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (engine_frames(*engine).counter < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(engine_frames(*engine).counter, 2u);
  EXPECT_GE(engine.use_count(), 2);  // the thread holds its own reference
}

}  // namespace
}  // namespace vesperine
