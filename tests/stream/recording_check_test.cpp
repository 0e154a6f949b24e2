#include "stream/recording_check.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vesperine {
namespace {

TEST(RecordingCheck, OnlyAFileReadToItsEndWithoutAPictureHoldsNone) {
  test::TempDir dir;
  const auto whole = dir.path() / "whole.mp4";
  const auto header = dir.path() / "header.mp4";
  ASSERT_TRUE(test::write_recording(whole, true));
  ASSERT_TRUE(test::write_recording(header, false));
  const auto garbage = dir.path() / "garbage.mp4";
  // A box that claims more than the file holds, then one of size 0.
  test::write_file(garbage, std::string("\0\0\0\x20moof\0\0\0\0", 12) + std::string(8, '\0'));
  // A path that cannot be read as a file (a folder): nothing can be said
  // against what may be there, so it must not be taken for an empty recording.
  const auto unreadable = dir.path() / "unreadable.mp4";
  std::filesystem::create_directory(unreadable);
  using C = RecordingContents;
  const struct {
    std::filesystem::path file;
    C contents;
  } cases[] = {{whole, C::Pictures},
               {header, C::NoPictures},
               {garbage, C::NoPictures},
               {dir.path() / "missing.mp4", C::NoPictures},
               {unreadable, C::Unreadable}};
  for (const auto& c : cases) EXPECT_EQ(recording_contents(c.file), c.contents) << c.file;
}

}  // namespace
}  // namespace vesperine
