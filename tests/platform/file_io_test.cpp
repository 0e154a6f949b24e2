// The settings file's file calls on the real file system: names beyond ASCII,
// owner-only files the program itself can still replace, and reads that tell
// a missing file from one that cannot be read.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

TEST(FileIo, ReplacesPrivatelyUnderAnyName) {
  test::TempDir dir;
  for (const char* folder_name : {"Vesperine", "Grüße", "Lieder 🎵 日本語"}) {
    SCOPED_TRACE(folder_name);
    const fs::path folder = dir.path() / path_from_utf8(folder_name);
    fs::create_directories(folder);
    const fs::path target = folder / path_from_utf8("vesperine.json");
    const fs::path temp = folder / path_from_utf8("vesperine.json.tmp");

    ASSERT_TRUE(replace_file_durably(temp, target, "{\"church_name\": \"Grüße 🎵\"}"));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(file_is_private(target));
    // The owner-only file stays the program's own: it reads it and replaces it again.
    ASSERT_TRUE(replace_file_durably(temp, target, "second"));
    FileRead read = read_whole_file(target, 1 << 20);
    ASSERT_EQ(read.status, FileReadStatus::Ok) << read.error;
    EXPECT_EQ(read.bytes, "second");
    EXPECT_TRUE(file_is_private(target));

    // Set aside by copy, then by a move over that copy.
    const fs::path aside = folder / path_from_utf8("vesperine unreadable 2026-12-24 09-30-05.json");
    ASSERT_TRUE(copy_file_private(target, aside));
    EXPECT_TRUE(file_is_private(aside));
    EXPECT_EQ(test::read_file(aside), "second");
    ASSERT_TRUE(move_file_private(target, aside));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(file_is_private(aside));
    EXPECT_EQ(test::read_file(aside), "second");
  }
}

TEST(FileIo, ReadTellsMissingFromUnreadable) {
  test::TempDir dir;
  test::write_file(dir.path() / "ten", "0123456789");
  fs::create_directories(dir.path() / "folder");
  struct Case {
    fs::path path;
    std::size_t max_bytes;
    FileReadStatus status;
  };
  const Case cases[] = {
      {dir.path() / "ten", 10, FileReadStatus::Ok},
      {dir.path() / "ten", 9, FileReadStatus::TooLarge},
      {dir.path() / "absent", 10, FileReadStatus::Missing},
      {dir.path() / "no folder" / "absent", 10, FileReadStatus::Missing},
      {dir.path() / "folder", 10, FileReadStatus::Failed},
  };
  for (const Case& c : cases) {
    const FileRead r = read_whole_file(c.path, c.max_bytes);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == FileReadStatus::Failed) {
      EXPECT_FALSE(r.error.empty());
    }
  }
  EXPECT_FALSE(file_is_private(dir.path() / "absent"));
}

}  // namespace
}  // namespace vesperine
