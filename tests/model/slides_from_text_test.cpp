#include <gtest/gtest.h>

#include "model/slides_from_text.h"

namespace vesperine {
namespace {

struct Cut {
  std::string label;
  std::string text;
  bool operator==(const Cut&) const = default;
};

std::vector<Cut> cut(const std::string& lyrics, SlideKind kind = SlideKind::Lyrics) {
  std::vector<Cut> out;
  for (const Slide& s : text_to_slides(Song{"T", "A", lyrics, kind})) out.push_back({s.label, s.text});
  return out;
}

TEST(TextToSlides, Table) {
  const std::pair<std::string, std::vector<Cut>> cases[] = {
      {"", {}},
      {"\n\n \n\t\n", {}},
      {"[Verse 1]\nFirst line\nSecond line\n\n[Chorus]\nChorus line",
       {{"Verse 1", "First line\nSecond line"}, {"Chorus", "Chorus line"}}},
      {"[Chorus]", {{"Chorus", ""}}},
      {"[[Bridge]]\nx", {{"Bridge", "x"}}},
      {"[]\nx", {{"", "x"}}},
      {"[ Tag ]\nx", {{" Tag ", "x"}}},
      {"[a] b\nx", {{"", "[a] b\nx"}}},
      {"  [Intro]  \n  inner spaces stay  \nlast", {{"Intro", "  inner spaces stay  \nlast"}}},
      {"one\n\n\ntwo", {{"", "one"}, {"", "two"}}},  // the third line feed starts block two
      {"\xC2\xA0" "one\xC2\xA0\n\ntwo", {{"", "one"}, {"", "two"}}},  // no-break spaces trim too
      {"a\n\n\n\n\nb", {{"", "a"}, {"", "b"}}},
  };
  for (const auto& [lyrics, want] : cases) EXPECT_EQ(cut(lyrics), want) << lyrics;
}

// Only line feeds cut: "\r\n\r\n" holds no two line feeds in a row, so it is not
// a blank line between blocks. A carriage return before a line feed goes with it;
// any other one stays in the text.
TEST(TextToSlides, CarriageReturnsAreCutAsStored) {
  const std::pair<std::string, std::vector<Cut>> cases[] = {
      {"a\r\n\r\nb", {{"", "a\n\nb"}}},
      {"[Verse 1]\r\nFirst line\r\nSecond line\r\n\r\n[Chorus]\r\nChorus line\r\n",
       {{"Verse 1", "First line\nSecond line\n\n[Chorus]\nChorus line"}}},
      {"[Verse 1]\r\nFirst line\r\n\n[Chorus]\r\nx", {{"Verse 1", "First line"}, {"Chorus", "x"}}},
      {"a\rb\r\rc", {{"", "a\rb\r\rc"}}},  // lone carriage returns end no line
      {"a\r\r\nb", {{"", "a\r\nb"}}},      // only the one right before the line feed goes
      {"\r\n\r\n", {}},                  // white space only
  };
  for (const auto& [lyrics, want] : cases) EXPECT_EQ(cut(lyrics), want) << lyrics;
}

TEST(TextToSlides, CaptionsByKind) {
  const auto with_author = text_to_slides(Song{"Amazing Grace", "John Newton", "a\n\nb", SlideKind::Lyrics});
  ASSERT_EQ(with_author.size(), 2u);
  for (const Slide& s : with_author) {
    EXPECT_EQ(s.caption, "Amazing Grace · John Newton");
    EXPECT_EQ(s.kind, SlideKind::Lyrics);
    EXPECT_FALSE(s.media.has_value());
  }
  EXPECT_EQ(text_to_slides(Song{"Amazing Grace", "", "a", SlideKind::Lyrics})[0].caption, "Amazing Grace");
  for (SlideKind kind : {SlideKind::Announcement, SlideKind::Title}) {
    const auto slides = text_to_slides(Song{"Notices", "Office", "a", kind});
    EXPECT_EQ(slides[0].caption, "");
    EXPECT_EQ(slides[0].kind, kind);
  }
}

}  // namespace
}  // namespace vesperine
