#include "stream/sound_spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

SoundBlock numbered(std::uint64_t n) {
  auto block = std::make_shared<std::vector<float>>(kBlockSamples);
  for (std::size_t i = 0; i < kBlockSamples; ++i) (*block)[i] = static_cast<float>(n) + static_cast<float>(i) / 1e4f;
  return block;
}

// Every block comes out once, whole, in the order it went in, whether it
// waited in memory or in the file, and whether the file was drained and
// started again meanwhile; the file is gone with the spool.
TEST(SoundSpool, GivesEveryBlockBackInOrderFromMemoryAndFile) {
  struct Case {
    std::size_t memory_blocks;
    std::size_t pushes_per_round;  // then half as many pops, then the rest at the close
    bool drain_between;            // empty the spool before the next round: the file starts again
  } cases[] = {{100, 50, false}, {0, 40, false}, {3, 40, false}, {3, 40, true}, {10, 25, true}};
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto file = dir.path() / "r.mp4.sound-part";
    std::vector<float> got;
    std::uint64_t pushed = 0, popped = 0;
    {
      SoundSpool spool(file, c.memory_blocks);
      const auto pop_expecting = [&](std::uint64_t n) {
        ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block) << n;
        ASSERT_EQ(got.size(), kBlockSamples);
        EXPECT_EQ(got[0], static_cast<float>(n)) << c.memory_blocks;
        EXPECT_EQ(got[kBlockSamples - 1], static_cast<float>(n) + static_cast<float>(kBlockSamples - 1) / 1e4f);
      };
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < c.pushes_per_round; ++i) ASSERT_TRUE(spool.push(numbered(pushed++)));
        if (pushed - popped > c.memory_blocks) {
          EXPECT_TRUE(std::filesystem::exists(file));
        }
        const std::uint64_t until = c.drain_between ? pushed : popped + c.pushes_per_round / 2;
        while (popped < until) pop_expecting(popped++);
        EXPECT_EQ(spool.waiting_blocks(), pushed - popped);
      }
      EXPECT_EQ(spool.pop(got, 0ms), pushed == popped ? SoundSpool::Pop::Empty : SoundSpool::Pop::Block);
      if (pushed != popped) ++popped;  // taken just now
      spool.close();
      while (popped < pushed) pop_expecting(popped++);
      EXPECT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Ended);
      EXPECT_EQ(spool.unreadable_blocks(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "the spool's file is removed with it";
  }
}

// A file that cannot be written loses only the blocks past the memory, and
// says so; once FFmpeg takes nothing more, the rest is let go of.
TEST(SoundSpool, SaysWhatItCannotKeepAndLetsGoOnceAbandoned) {
  test::TempDir dir;
  SoundSpool spool(dir.path() / "no-such-folder" / "r.sound-part", 2);
  EXPECT_TRUE(spool.push(numbered(0)));
  EXPECT_TRUE(spool.push(numbered(1)));
  EXPECT_FALSE(spool.push(numbered(2)));
  std::vector<float> got;
  ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
  EXPECT_EQ(got[0], 0.0f);
  spool.abandon();
  EXPECT_TRUE(spool.push(numbered(3)));
  EXPECT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Ended);
  EXPECT_EQ(spool.waiting_blocks(), 0u);
}

// The keeper and the sender on their own threads: a sender that waits for
// the blocks still gets each, in order, and then the end.
TEST(SoundSpool, ASenderOnAnotherThreadGetsEveryBlockThenTheEnd) {
  test::TempDir dir;
  SoundSpool spool(dir.path() / "r.sound-part", 16);
  constexpr std::uint64_t kBlocks = 2000;
  std::thread keeper([&] {
    for (std::uint64_t n = 0; n < kBlocks; ++n) ASSERT_TRUE(spool.push(numbered(n)));
    spool.close();
  });
  std::vector<float> got;
  std::uint64_t next = 0;
  for (;;) {
    const SoundSpool::Pop p = spool.pop(got, 1000ms);
    if (p == SoundSpool::Pop::Ended) break;
    if (p == SoundSpool::Pop::Empty) continue;
    ASSERT_EQ(got[0], static_cast<float>(next)) << next;
    ++next;
  }
  keeper.join();
  EXPECT_EQ(next, kBlocks);
}

}  // namespace
}  // namespace vesperine
