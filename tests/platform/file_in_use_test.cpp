// The hold and the sweep's removal on the real file system, in one process:
// a hold keeps its file from the removal on both systems, and the removal
// takes plain files only.
#include "platform/file_in_use.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

// A held file is in use until its hold lets go, whether the hold made it or
// found it there, and whoever else has it open; its holder still writes and
// reads it by name meanwhile.
TEST(FileInUse, AHeldFileIsNeverRemovedUntilLetGo) {
  test::TempDir dir;
  for (const bool made_before : {false, true}) {
    SCOPED_TRACE(made_before ? "there before the hold" : "made by the hold");
    const fs::path file = dir.path() / path_from_utf8("Grüße.sound-part");
    if (made_before) test::write_file(file, "kept");
    FileHold hold = FileHold::take(file);
    ASSERT_TRUE(hold);
    ASSERT_TRUE(fs::is_regular_file(file));
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << "sound";
      out.flush();
      EXPECT_TRUE(out.good());
      EXPECT_EQ(remove_unless_in_use(file), Removal::InUse) << "beside the holder's own stream";
    }
    EXPECT_EQ(remove_unless_in_use(file), Removal::InUse);
    EXPECT_EQ(test::read_file(file), "sound");
    // A hold moved keeps holding; a second hold on the file is taken beside it.
    FileHold moved = std::move(hold);
    FileHold second = FileHold::take(file);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(second);
    moved.release();
    EXPECT_EQ(remove_unless_in_use(file), Removal::InUse) << "the second hold still holds it";
    second.release();
    EXPECT_EQ(remove_unless_in_use(file), Removal::Removed);
    EXPECT_FALSE(fs::exists(file));
  }
}

// Only a plain file goes: nothing is there to take for a missing name, a
// folder stays, and so does a link (the link itself and what it points at).
TEST(FileInUse, RemovesPlainFilesOnly) {
  test::TempDir dir, elsewhere;
  EXPECT_EQ(remove_unless_in_use(dir.path() / "missing"), Removal::Kept);
  EXPECT_FALSE(FileHold::take(dir.path() / "no-such-folder" / "f")) << "no folder to make it in";
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(remove_unless_in_use(dir.path() / "folder"), Removal::Kept);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  test::write_file(elsewhere.path() / "target", "keep");
  // Where no link can be made there is none to keep.
  if (test::make_file_link(elsewhere.path() / "target", dir.path() / "link")) {
    EXPECT_EQ(remove_unless_in_use(dir.path() / "link"), Removal::Kept);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "link")));
  }
  EXPECT_EQ(test::read_file(elsewhere.path() / "target"), "keep");
}

// A take waits only for what a sweep does, which is over in a moment: its hold
// on the file, and a removal it marked and has not let go of yet (Windows keeps
// the name until then; elsewhere the name is free at once and a new file is
// made). What no sweep frees ends the take at once, without a wait: else a
// spool would stall its keeper on every block.
TEST(FileInUse, ATakeWaitsForASweepAndNothingElse) {
#ifdef _WIN32
  constexpr bool kRemovalKeepsTheName = true;
#else
  constexpr bool kRemovalKeepsTheName = false;
#endif
  enum class At { SweepHasIt, SweepRemovedIt, Folder, NoFolder };
  const struct {
    const char* what;
    At at;
    bool waits;
    bool held;
  } cases[] = {
      {"a sweep has it", At::SweepHasIt, true, false},
      {"a sweep marked it removed", At::SweepRemovedIt, kRemovalKeepsTheName, !kRemovalKeepsTheName},
      {"a folder of that name", At::Folder, false, false},
      {"no folder to make it in", At::NoFolder, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::path file = dir.path() / "r.mp4.sound-part";
    if (c.at == At::Folder) fs::create_directory(file);
    if (c.at == At::NoFolder) file = dir.path() / "no-such-folder" / "r.mp4.sound-part";
    std::optional<test::SweepCaughtMidway> sweep;
    if (c.at == At::SweepHasIt || c.at == At::SweepRemovedIt) {
      test::write_file(file, "left over");
      sweep.emplace(file);
      ASSERT_TRUE(sweep->has_it());
      if (c.at == At::SweepRemovedIt) sweep->remove();
    }
    // The first wait is counted and ends the take: the sweep here is never let go.
    int waits = 0;
    const FileHold hold = FileHold::take(file, [&] {
      ++waits;
      return false;
    });
    EXPECT_EQ(waits, c.waits ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(hold), c.held);
  }
}

}  // namespace
}  // namespace vesperine
