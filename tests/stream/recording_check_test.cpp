#include "stream/recording_check.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vesperine {
namespace {

TEST(RecordingCheck, OnlyAFileWithAPictureInAFragmentHoldsPictures) {
  test::TempDir dir;
  const auto whole = dir.path() / "whole.mp4";
  const auto header = dir.path() / "header.mp4";
  ASSERT_TRUE(test::write_recording(whole, true));
  ASSERT_TRUE(test::write_recording(header, false));
  const auto garbage = dir.path() / "garbage.mp4";
  // A box that claims more than the file holds, then one of size 0.
  test::write_file(garbage, std::string("\0\0\0\x20moof\0\0\0\0", 12) + std::string(8, '\0'));
  const struct {
    std::filesystem::path file;
    bool holds;
  } cases[] = {{whole, true}, {header, false}, {garbage, false}, {dir.path() / "missing.mp4", false}};
  for (const auto& c : cases) EXPECT_EQ(recording_holds_pictures(c.file), c.holds) << c.file;
}

}  // namespace
}  // namespace vesperine
