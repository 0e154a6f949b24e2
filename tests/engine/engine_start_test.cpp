// engine_start as the product uses it: the thread outlives the start call and
// is never stopped, so this test has its process to itself.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/compositor_thread.h"
#include "engine/operations.h"

namespace vesperine {
namespace {

TEST(EngineStartTest, ThreadKeepsRunningAfterTheStartCallReturns) {
  LiveState live;
  live.canvas = CanvasSize{64, 36};
  SharedEngine engine = engine_new(std::move(live));
  const EngineStartResult result = engine_start(engine);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(result.message.empty());

  // The first render publishes at once; a change made later is published too.
  auto published = [&](std::uint64_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine_frames(*engine).counter < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return engine_frames(*engine).counter >= count;
  };
  EXPECT_TRUE(published(1));
  show_background(*engine, 0, Background::color({9, 80, 9}), Transition::Cut);
  EXPECT_TRUE(published(2));
  EXPECT_GE(engine.use_count(), 2);  // the thread holds its own reference
}

}  // namespace
}  // namespace vesperine
