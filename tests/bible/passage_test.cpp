/*
 * Checks how a Bible chapter becomes slides, and how the list of recent passages is kept. The
 * slide tests share one World English Bible and call passage_slides with a book, chapter, optional
 * first and last verse, and the number of verses per slide. They then look at labels, captions,
 * texts and the index of the selected slide. Books are counted from 0, so 42 is John and 64 is
 * Jude.
 */
#include <gtest/gtest.h>

#include "bible/bible.h"
#include "bible/passage.h"
#include "embedded/web_tsv.h"

namespace vesperine {
namespace {

// The function-local static loads the Bible on the first call and keeps it for the later tests,
// which only read it.
const Bible& web() {
  static const Bible bible = load_bible_gz("WEB", "World English Bible", embedded_web_tsv());
  return bible;
}

TEST(PassageSlides, GroupsOfOneToFourVerses) {
  struct Case {
    std::uint64_t setting;
    std::size_t slides;
    const char* first_label;
    const char* last_label;
    const char* selected_label;  // the slide holding verse 16
  };
  // John 3 has 36 verses, so groups of 3 give 36 / 3 = 12 slides. Verse 16 falls in group (16 - 1)
  // / 3 = 5, which holds verses 16 to 18.
  const Case cases[] = {
      {1, 36, "Verse 1", "Verse 36", "Verse 16"},
      {2, 18, "Verses 1–2", "Verses 35–36", "Verses 15–16"},
      {3, 12, "Verses 1–3", "Verses 34–36", "Verses 16–18"},
      {4, 9, "Verses 1–4", "Verses 33–36", "Verses 13–16"},
      {7, 9, "Verses 1–4", "Verses 33–36", "Verses 13–16"},  // at most 4
      {0, 36, "Verse 1", "Verse 36", "Verse 16"},           // 0 counts as 1
  };
  for (const auto& c : cases) {
    const auto made = passage_slides(web(), 42, 3, 16, std::nullopt, c.setting);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->title, "John 3 · WEB");
    ASSERT_EQ(made->slides.size(), c.slides) << c.setting;
    EXPECT_EQ(made->slides.front().label, c.first_label);
    EXPECT_EQ(made->slides.back().label, c.last_label);
    // Stops the test before an empty selection is dereferenced as an index below.
    ASSERT_TRUE(made->selected.has_value());
    EXPECT_EQ(made->slides[*made->selected].label, c.selected_label) << c.setting;
    for (const Slide& s : made->slides) {
      EXPECT_EQ(s.kind, SlideKind::Scripture);
      EXPECT_FALSE(s.media.has_value());
    }
  }
}

TEST(PassageSlides, TextsAndCaptions) {
  const auto one = passage_slides(web(), 42, 3, 16, std::nullopt, 1);
  // Slides are indexed from 0, so with one verse per slide verse 16 is at 15. Its text is the bare
  // verse; grouped slides put the number before each verse.
  const Slide& v16 = one->slides[15];
  EXPECT_EQ(v16.text, chapter_verses(web(), 42, 3)[15].text);
  EXPECT_EQ(v16.caption, "John 3:16 WEB");

  const auto three = passage_slides(web(), 42, 3, 16, std::nullopt, 3);
  const Slide& s = three->slides[5];
  EXPECT_EQ(s.label, "Verses 16–18");
  EXPECT_EQ(s.caption, "John 3:16-18 WEB");
  EXPECT_TRUE(s.text.starts_with("16 For God so loved the world")) << s.text;
  EXPECT_NE(s.text.find(" 17 For God didn’t send his Son"), std::string::npos) << s.text;
  EXPECT_NE(s.text.find(" 18 "), std::string::npos);

  // Last group takes what is left: Jude has 25 verses.
  const auto jude = passage_slides(web(), 64, 1, std::nullopt, std::nullopt, 4);
  // 25 verses in groups of 4 make six full slides and one with a single verse, which takes the
  // singular label and a caption without a range.
  EXPECT_EQ(jude->slides.back().label, "Verse 25");
  EXPECT_EQ(jude->slides.back().caption, "Jude 1:25 WEB");
  EXPECT_FALSE(jude->selected.has_value());
}

TEST(PassageSlides, SelectionSlideComesFirst) {
  const auto made = passage_slides(web(), 42, 3, 16, 18, 1);
  // The 36 single-verse slides stay, and the together slide is added in front of them. It also
  // takes the selection, which would otherwise go to verse 16's own slide.
  ASSERT_EQ(made->slides.size(), 37u);
  EXPECT_EQ(made->slides[0].label, "16–18 together");
  EXPECT_EQ(made->slides[0].caption, "John 3:16-18 WEB");
  EXPECT_TRUE(made->slides[0].text.starts_with("16 For God"));
  EXPECT_EQ(made->selected, 0u);
  EXPECT_EQ(made->slides[1].label, "Verse 1");

  // End beyond the chapter: the together slide ends at the last verse found.
  const auto past_end = passage_slides(web(), 42, 3, 35, 40, 1);
  EXPECT_EQ(past_end->slides[0].label, "35–36 together");
  EXPECT_EQ(past_end->slides[0].caption, "John 3:35-36 WEB");
  // Fewer than two verses inside the chapter: no together slide.
  const auto single = passage_slides(web(), 42, 3, 36, 40, 1);
  EXPECT_EQ(single->slides.size(), 36u);
  // Only verse 36 exists in the range 36 to 40, so the selection falls back to its ordinary slide
  // at index 35.
  EXPECT_EQ(single->selected, 35u);
}

TEST(PassageSlides, EmptyChapterAndMissingVerse) {
  // Jude has one chapter and chapters start at 1, so both calls find no verses and return nothing.
  // A missing verse in a real chapter still gives slides, only without a selection.
  EXPECT_FALSE(passage_slides(web(), 64, 2, std::nullopt, std::nullopt, 1).has_value());
  EXPECT_FALSE(passage_slides(web(), 42, 0, std::nullopt, std::nullopt, 1).has_value());
  const auto past = passage_slides(web(), 42, 3, 40, std::nullopt, 1);
  ASSERT_TRUE(past.has_value());
  EXPECT_FALSE(past->selected.has_value());
}

TEST(RecentPassages, MostRecentFirstAtMostEight) {
  std::vector<std::string> recent;
  // The ninth entry pushes out the oldest, "Ps 1", which leaves "Ps 9" to "Ps 2".
  for (int i = 1; i <= 9; ++i) remember_passage(recent, "Ps " + std::to_string(i));
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), "Ps 9");
  EXPECT_EQ(recent.back(), "Ps 2");
  // An entry already in the list moves to the front instead of being added twice, so the size
  // stays at eight.
  remember_passage(recent, "Ps 5");
  EXPECT_EQ(recent.front(), "Ps 5");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "Ps 5"), 1);
  EXPECT_EQ(recent.size(), 8u);

  EXPECT_EQ(passage_recent_text(42, 3, 16, 18), "John 3:16-18");
  // An end equal to the first verse is written like a single verse, without a range.
  EXPECT_EQ(passage_recent_text(42, 3, 16, 16), "John 3:16");
  EXPECT_EQ(passage_recent_text(42, 3, 16, std::nullopt), "John 3:16");
  EXPECT_EQ(passage_recent_text(18, 23, std::nullopt, std::nullopt), "Psalms 23");
}

}  // namespace
}  // namespace vesperine
