#include "stream/recording_check.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vesperine {
namespace {

// The file as FFmpeg leaves it when it is ended while writing the pictures of
// its second fragment.
std::string cut_in_second_fragment(const std::string& bytes) {
  int mdats = 0;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + i])); };
    const std::size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (bytes.compare(at + 4, 4, "mdat") == 0 && ++mdats == 2) return bytes.substr(0, at + size / 2);
    if (size < 8) break;
    at += size;
  }
  return {};
}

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
               {dir.path() / "missing.mp4", C::Missing},
               {unreadable, C::Unreadable}};
  for (const auto& c : cases) EXPECT_EQ(recording_contents(c.file), c.contents) << c.file;
}

// How long a file holds is read from its fragments: whole fragments only, so
// one whose FFmpeg was ended while writing is said to hold what plays.
TEST(RecordingCheck, TheLengthIsThatOfTheWholeFragments) {
  test::TempDir dir;
  const auto three = dir.path() / "three.mp4";
  ASSERT_TRUE(test::write_recording(three, true, 3));
  const auto cut = dir.path() / "cut.mp4";
  test::write_file(cut, cut_in_second_fragment(test::read_file(three)));
  const auto header = dir.path() / "header.mp4";
  ASSERT_TRUE(test::write_recording(header, false));
  const struct {
    std::filesystem::path file;
    std::optional<double> picture_s;
  } cases[] = {{three, 3.0}, {cut, 1.0}, {header, std::nullopt}};
  for (const auto& c : cases) {
    const RecordingFacts facts = read_recording(c.file);
    ASSERT_EQ(facts.picture_s.has_value(), c.picture_s.has_value()) << c.file;
    if (c.picture_s) {
      EXPECT_NEAR(*facts.picture_s, *c.picture_s, 0.01) << c.file;
    }
  }
}

}  // namespace
}  // namespace vesperine
