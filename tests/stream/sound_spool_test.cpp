#include "stream/sound_spool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "model/file_names.h"
#include "platform/folders.h"
#include "platform/text_path.h"
#include "stream/encoder_args.h"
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
// says so; once FFmpeg takes nothing more, the rest is let go of. What stands
// at the file's name is never written: not a folder, nor a link or what it
// points at.
TEST(SoundSpool, SaysWhatItCannotKeepAndLetsGoOnceAbandoned) {
  enum class At { NoFolder, Folder, Link };
  const struct {
    const char* what;
    At at;
  } cases[] = {{"no folder to make it in", At::NoFolder}, {"a folder", At::Folder}, {"a link", At::Link}};
  for (const auto& [what, at] : cases) {
    SCOPED_TRACE(what);
    test::TempDir dir, elsewhere;
    auto file = dir.path() / "r.sound-part";
    const auto target = elsewhere.path() / "target";
    if (at == At::NoFolder) file = dir.path() / "no-such-folder" / "r.sound-part";
    if (at == At::Folder) std::filesystem::create_directory(file);
    if (at == At::Link) {
      test::write_file(target, "keep");
      // Where no link can be made there is none to write through.
      if (!test::make_file_link(target, file)) continue;
    }
    {
      SoundSpool spool(file, 2);
      EXPECT_TRUE(spool.push(numbered(0)));
      EXPECT_TRUE(spool.push(numbered(1)));
      EXPECT_FALSE(spool.push(numbered(2)));
      EXPECT_FALSE(spool.push(numbered(3)));
      std::vector<float> got;
      ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
      EXPECT_EQ(got[0], 0.0f);
      spool.abandon();
      EXPECT_TRUE(spool.push(numbered(4)));
      EXPECT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Ended);
      EXPECT_EQ(spool.waiting_blocks(), 0u);
    }
    if (at == At::Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(file));
    }
    if (at == At::Link) {
      EXPECT_TRUE(test::read_file(target) == "keep") << "what the link points at was written";
      EXPECT_TRUE(std::filesystem::is_symlink(file));
    }
  }
}

// The keeper and the sender on their own threads, the sender stalling in
// bursts as a held-still FFmpeg does: each block still comes back once, whole
// and in order, then the end, however small the memory (the file drained and
// started again many times over, while the other thread is mid-block).
TEST(SoundSpool, ASenderOnAnotherThreadGetsEveryBlockThenTheEnd) {
  struct Case {
    std::size_t memory_blocks;
    std::uint64_t stall_every;  // blocks taken between the sender's stalls; 0: none
    bool swept = false;         // a start's sweep runs over its folder all the while
  } cases[] = {{16, 0}, {1, 7}, {3, 50}, {100, 150}, {0, 13}, {1, 7, true}, {0, 0, true}};
  for (const Case& c : cases) {
    test::TempDir dir;
    SoundSpool spool(dir.path() / "Service 2026-12-17 10-30-00.mp4.sound-part", c.memory_blocks);
    constexpr std::uint64_t kBlocks = 3000;
    std::atomic<bool> kept_all{false};
    std::thread keeper([&] {
      for (std::uint64_t n = 0; n < kBlocks; ++n) {
        EXPECT_TRUE(spool.push(numbered(n)));
        if (n % 10 == 0) std::this_thread::yield();
      }
      spool.close();
      kept_all.store(true);
    });
    // It may take a file the spool made an instant before holding it; the
    // spool then makes it again, and no block is lost.
    std::thread sweep([&] {
      while (c.swept && !kept_all.load()) remove_spool_leftovers(dir.path());
    });
    std::vector<float> got;
    std::uint64_t next = 0, wrong = 0;
    for (;;) {
      const SoundSpool::Pop p = spool.pop(got, 1000ms);
      if (p == SoundSpool::Pop::Ended) break;
      if (p == SoundSpool::Pop::Empty) continue;
      const bool whole = got.size() == kBlockSamples && got[0] == static_cast<float>(next) &&
                         got[kBlockSamples - 1] == static_cast<float>(next) + static_cast<float>(kBlockSamples - 1) / 1e4f;
      if (!whole && wrong++ == 0) {
        ADD_FAILURE() << "memory " << c.memory_blocks << ": block " << next << " came back as "
                      << (got.empty() ? -1.0f : got[0]);
      }
      ++next;
      if (c.stall_every && next % c.stall_every == 0) std::this_thread::sleep_for(2ms);
    }
    keeper.join();
    sweep.join();
    EXPECT_EQ(next, kBlocks) << c.memory_blocks;
    EXPECT_EQ(wrong, 0u) << c.memory_blocks;
    EXPECT_EQ(spool.unreadable_blocks(), 0u) << c.memory_blocks;
  }
}

// The file is the spool's own, but others may take it away: a block it cannot
// give back is silence and counted, and a file started afresh after one was
// removed is read afresh, never as what the old one held.
TEST(SoundSpool, SaysWhatItsFileLostAndReadsAFileStartedAfreshAfresh) {
  test::TempDir dir;
  const auto file = dir.path() / "r.mp4.sound-part";
  SoundSpool spool(file, 1);
  std::vector<float> got;
  const auto pop = [&] {
    EXPECT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
    return got.empty() ? -1.0f : got[0];
  };
  for (std::uint64_t n = 0; n < 3; ++n) ASSERT_TRUE(spool.push(numbered(n)));  // 0 in memory, 1 and 2 in the file
  EXPECT_EQ(pop(), 0.0f);
  EXPECT_EQ(pop(), 1.0f);
  EXPECT_EQ(pop(), 2.0f);  // the file is drained
  // Windows keeps an open file from being removed; elsewhere it goes.
  std::error_code removed;
  std::filesystem::remove(file, removed);
  for (std::uint64_t n = 3; n < 6; ++n) ASSERT_TRUE(spool.push(numbered(n)));  // 3 in memory, 4 and 5 in a new file
  EXPECT_EQ(pop(), 3.0f);
  EXPECT_EQ(pop(), 4.0f) << "the removed file's first block was read";
  std::error_code cut;
  std::filesystem::resize_file(file, 0, cut);
  if (cut) GTEST_SKIP() << "the open file could not be cut short here: " << cut.message();
  EXPECT_EQ(pop(), 0.0f) << "a block the file lost is silence";
  EXPECT_EQ(got[kBlockSamples - 1], 0.0f);
  EXPECT_EQ(spool.unreadable_blocks(), 1u);
}

#ifndef _WIN32
// A file started afresh is taken again by its name, which can fail for a
// while, here because the program has no descriptor left: the spool keeps the
// hold it had and writes through it, so a sweep still leaves the file alone.
TEST(SoundSpool, KeepsItsFileHeldWhenItCannotTakeItAfresh) {
  test::TempDir dir;
  const auto file = dir.path() / "Service 2026-12-17 10-30-00.mp4.sound-part";
  SoundSpool spool(file, 1);
  std::vector<float> got;
  for (std::uint64_t n = 0; n < 2; ++n) ASSERT_TRUE(spool.push(numbered(n)));  // 0 in memory, 1 in the file
  for (std::uint64_t n = 0; n < 2; ++n) ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
  ASSERT_TRUE(spool.push(numbered(2)));  // in memory: the file is drained
  {
    // The lowest free descriptor is the limit: no open can succeed.
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none_left = was;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    const bool kept = spool.push(numbered(3));  // the file started afresh
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_TRUE(kept);
  }
  EXPECT_EQ(remove_spool_leftovers(dir.path()), 0u);
  for (std::uint64_t n = 2; n < 4; ++n) {
    ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
    EXPECT_EQ(got[0], static_cast<float>(n));
  }
  EXPECT_EQ(spool.unreadable_blocks(), 0u);
}
#endif

// Only the files the spool names beside a recording are its leftovers.
TEST(SpoolLeftovers, AreTheSpoolsOwnFilesAndNothingElse) {
  const struct {
    const char* name;
    bool spools;
  } names[] = {
      {"Service 2026-12-17 10-30-00.mp4.sound-part", true},
      {"Service 2026-12-17 10-30-00 (2).mp4.sound-part", true},
      {"Service 2026-12-17 10-30-00 (12).mp4.sound-part", true},
      {"Service 2026-12-17 10-30-00.mp4", false},
      {"Service 2026-12-17 10-30-00.sound-part", false},
      {"Service notes.mp4.sound-part", false},
      {"Service 2026-12-17 10-30-00 ().mp4.sound-part", false},
      {"Service 2026-12-17 10-30-00 (2)x.mp4.sound-part", false},
      {"service 2026-12-17 10-30-00.mp4.sound-part", false},
      {"Service 2026-12-17 10:30:00.mp4.sound-part", false},
      {"Wedding 2026-12-17 10-30-00.mp4.sound-part", false},
      {".mp4.sound-part", false},
  };
  for (const auto& n : names) EXPECT_EQ(is_spool_file_name(n.name), n.spools) << n.name;
  EXPECT_EQ(spool_file_of("/r/Service 2026-12-17 10-30-00.mp4").filename(),
            "Service 2026-12-17 10-30-00.mp4.sound-part");
  {
    // Every name a recording is given, now or in the same second again, is one the sweep knows.
    test::TempDir made;
    const std::string now = local_time_text(kRecordingTimePattern);
    for (int copy = 1; copy <= 3; ++copy) {
      const auto recording = recording_file_path(made.path(), now);
      EXPECT_TRUE(is_spool_file_name(utf8_of(spool_file_of(recording).filename()))) << utf8_of(recording);
      test::write_file(recording, "x");
    }
  }

  test::TempDir dir, elsewhere;
  const auto recordings = dir.path();
  const std::vector<std::string> leftovers = {"Service 2026-12-17 10-30-00.mp4.sound-part",
                                              "Service 2026-12-17 10-30-00 (2).mp4.sound-part"};
  const std::vector<std::string> kept = {"Service 2026-12-17 10-30-00.mp4", "Service notes.mp4.sound-part",
                                         "Service 2026-12-17 10-30-00.sound-part"};
  for (const auto& name : leftovers) test::write_file(recordings / name, "sound");
  for (const auto& name : kept) test::write_file(recordings / name, "keep");
  // A folder and a link of the spool's name are not its files, nor is what the link points at.
  std::filesystem::create_directory(recordings / "Service 2026-12-17 11-00-00.mp4.sound-part");
  test::write_file(elsewhere.path() / "target", "keep");
  // Where no link can be made, there is none to keep.
  const bool linked =
      test::make_file_link(elsewhere.path() / "target", recordings / "Service 2026-12-17 12-00-00.mp4.sound-part");

  EXPECT_EQ(remove_spool_leftovers(recordings), leftovers.size());
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(recordings / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(recordings / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(recordings / "Service 2026-12-17 11-00-00.mp4.sound-part"));
  if (linked) {
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::symlink_status(recordings / "Service 2026-12-17 12-00-00.mp4.sound-part")));
  }
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "target"));
  EXPECT_EQ(remove_spool_leftovers(recordings / "no-such-folder"), 0u);
}

// The sweep runs at every start, perhaps while another copy of the program
// still hands its FFmpeg the sound of a recording: a spool's file is never
// taken while the spool lives, whether it holds blocks or was drained, and a
// leftover beside it still goes.
TEST(SpoolLeftovers, AreNeverTheFileOfASpoolInUse) {
  test::TempDir dir;
  const auto file = dir.path() / "Service 2026-12-17 10-30-00.mp4.sound-part";
  const auto leftover = dir.path() / "Service 2026-12-17 09-00-00.mp4.sound-part";
  std::vector<float> got;
  {
    SoundSpool spool(file, 1);
    std::uint64_t pushed = 0, popped = 0, wrong = 0;
    for (const std::uint64_t in_file : {5, 3}) {
      test::write_file(leftover, "sound");
      for (std::uint64_t i = 0; i <= in_file; ++i) ASSERT_TRUE(spool.push(numbered(pushed++)));
      ASSERT_TRUE(std::filesystem::exists(file));
      EXPECT_EQ(remove_spool_leftovers(dir.path()), 1u) << "the leftover, and only it";
      EXPECT_FALSE(std::filesystem::exists(leftover));
      for (; popped < pushed; ++popped) {
        ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
        if (got[0] != static_cast<float>(popped)) ++wrong;
      }
      EXPECT_EQ(wrong, 0u) << "of " << pushed << " blocks";
      EXPECT_EQ(spool.unreadable_blocks(), 0u);
      // Drained, the file is still the spool's: the next blocks start it again.
      EXPECT_EQ(remove_spool_leftovers(dir.path()), 0u);
      EXPECT_TRUE(std::filesystem::exists(file));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "the spool still removes its own file";
}

// A sweep may be kept from finishing between its look at the spool's file and
// its removal for longer than any few tries (a machine already behind, which is
// when the spool has a file): the keeper waits for it rather than write a file
// it does not hold, and the removal then costs nothing: the spool makes its
// file again, holds it, and every block comes back.
TEST(SpoolLeftovers, ASweepKeptFromFinishingIsWaitedFor) {
  test::TempDir dir;
  const auto file = dir.path() / "Service 2026-12-17 10-30-00.mp4.sound-part";
  SoundSpool spool(file, 1);
  // The spool's file, just made, had by the sweep before the spool's hold.
  test::write_file(file, "");
  test::SweepCaughtMidway sweep(file);
  ASSERT_TRUE(sweep.has_it());
  constexpr std::uint64_t kBlocks = 6;  // the first in memory, the rest in the file
  std::atomic<bool> kept_all{false};
  std::thread keeper([&] {
    for (std::uint64_t n = 0; n < kBlocks; ++n) EXPECT_TRUE(spool.push(numbered(n)));
    kept_all.store(true);
  });
  EXPECT_FALSE(test::eventually([&] { return kept_all.load(); }, 300ms)) << "kept without waiting for the sweep";
  sweep.remove();
  sweep.let_go();
  keeper.join();
  EXPECT_EQ(remove_spool_leftovers(dir.path()), 0u);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::vector<float> got;
  std::uint64_t wrong = 0;
  for (std::uint64_t n = 0; n < kBlocks; ++n) {
    ASSERT_EQ(spool.pop(got, 0ms), SoundSpool::Pop::Block);
    if (got[0] != static_cast<float>(n)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "of " << kBlocks << " blocks";
  EXPECT_EQ(spool.unreadable_blocks(), 0u);
}

}  // namespace
}  // namespace vesperine
