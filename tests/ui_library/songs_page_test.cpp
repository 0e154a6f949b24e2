// The Songs & slides page, headless: filter, cards, Edit and Duplicate.
#include "ui_library/songs_page.h"

#include <imgui_internal.h>

#include "ui_library/library_support.h"

namespace vesperine {
namespace {

using test::LibraryTest;

// The tests refer to these by position: 0 has two blocks split by a blank line and so gives two
// slides, 2 is the only announcement, and 3 has no text and gives none.
std::vector<Song> sample_songs() {
  return {Song{"Amazing Grace", "John Newton", "[Verse 1]\nAmazing grace\n\n[Verse 2]\nTwas grace", SlideKind::Lyrics},
          Song{"BLESSED ASSURANCE", "Fanny Crosby", "Blessed assurance, Jesus is mine", SlideKind::Lyrics},
          Song{"Picnic", "", "[Event]\nSunday picnic", SlideKind::Announcement},
          Song{"Empty", "", "", SlideKind::Title}};
}

TEST(SongsFilter, TitleOrWordsInAnyCaseNeverTheAuthor) {
  const std::vector<Song> songs = sample_songs();
  const struct {
    std::string filter;
    // The expected rows are positions in the unfiltered list, so "sunday picnic" gives 2 and not
    // 0.
    std::vector<std::size_t> rows;
  } cases[] = {
      {"", {0, 1, 2, 3}},
      {"blessed", {1}},          // a lower-case filter finds a title in capitals
      {"AMAZING", {0}},          // and the other way round
      {"twas", {0}},             // words of the text only
      {"newton", {}},            // never the author
      {"sunday picnic", {2}},
  };
  // The filter text is printed on failure to tell the rows of the table apart.
  for (const auto& c : cases) EXPECT_EQ(filter_songs(songs, c.filter), c.rows) << c.filter;
}

TEST(SongsTexts, TagsCountsAndStartingItems) {
  EXPECT_EQ(kind_tag(SlideKind::Scripture), "BIBLE");
  EXPECT_EQ(kind_tag(SlideKind::Lyrics), "SONG");
  EXPECT_EQ(kind_tag(SlideKind::Announcement), "NOTICE");
  EXPECT_EQ(kind_tag(SlideKind::Title), "TITLES");
  EXPECT_EQ(kind_tag(SlideKind::Media), "MEDIA");
  EXPECT_EQ(slide_count_text(1), "1 slide");
  EXPECT_EQ(slide_count_text(2), "2 slides");
  EXPECT_EQ(new_item_song(NewItem::Song).title, "New song");
  EXPECT_EQ(new_item_song(NewItem::Announcement).lyrics, "[Event]\nEvent name\nDay, time and place");
  EXPECT_EQ(new_item_song(NewItem::Titles).kind, SlideKind::Title);
}

TEST_F(LibraryTest, AClickedCardLoadsItsSlidesWithoutPuttingAnythingOnAir) {
  auto app = make();
  app->library.songs = sample_songs();
  open_tab(*app, "Songs & slides");
  // Whatever is on air after start is remembered and compared later, so the test does not depend
  // on the output being empty.
  const std::optional<Slide> before = on_air(*app, 0);
  ASSERT_TRUE(gui.click(*app, "Amazing Grace"));
  EXPECT_EQ(app->selected_song, 0u);
  EXPECT_EQ(app->slides_title, "Amazing Grace");
  // The blank line between the verses splits the text into two slides. ASSERT stops the test here
  // if the list is short, before slides[0] is read.
  ASSERT_EQ(app->slides.size(), 2u);
  EXPECT_EQ(app->selected_slide, 0u);
  EXPECT_EQ(app->slides[0].caption, "Amazing Grace · John Newton");
  EXPECT_EQ(on_air(*app, 0), before);
  // An item without text empties the slide list.
  ASSERT_TRUE(gui.click(*app, "Empty"));
  EXPECT_TRUE(app->slides.empty());
  EXPECT_NE(gui.probe.find("0 slides"), nullptr);
}

TEST_F(LibraryTest, FilterHidesCardsButEditAndDuplicateStillActOnTheSelection) {
  auto app = make();
  app->library.songs = sample_songs();
  open_tab(*app, "Songs & slides");
  ASSERT_TRUE(gui.click(*app, "Picnic"));
  // "GRACE" matches only the first song, so the selected Picnic card disappears while
  // selected_song still points at it.
  ASSERT_TRUE(gui.type_into(*app, "song filter", "GRACE", false));
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Amazing Grace"), nullptr);
  EXPECT_EQ(gui.probe.find("Picnic"), nullptr);
  ASSERT_TRUE(gui.click(*app, "Duplicate"));
  ASSERT_EQ(app->library.songs.size(), 5u);
  // The copy goes to the end, position 4 of five, and the selection stays on the original at 2.
  // Because the selection is a position in the whole library, the filter cannot shift it to
  // another song.
  EXPECT_EQ(app->library.songs[4].title, "Picnic (copy)");
  EXPECT_EQ(app->selected_song, 2u);
  // Copying the copy adds the suffix again; the name is not searched for an existing "(copy)".
  duplicate_song(*app, 4);
  EXPECT_EQ(app->library.songs[5].title, "Picnic (copy) (copy)");
  ASSERT_TRUE(gui.click(*app, "Edit"));
  ASSERT_TRUE(app->slide_editor);
  EXPECT_EQ(app->slide_editor->song_index, 2u);
}

TEST_F(LibraryTest, OnlyOneItemIsOpenForEditingAtATime) {
  auto app = make();
  app->library.songs = sample_songs();
  open_tab(*app, "Songs & slides");
  ASSERT_TRUE(gui.click(*app, "+ Song"));
  ASSERT_TRUE(app->slide_editor);
  // An empty index is what marks an item as new; editing an existing song carries its position, as
  // the Edit button's 2 does in the test above.
  EXPECT_FALSE(app->slide_editor->song_index);
  EXPECT_EQ(app->slide_editor->song.title, "New song");
  ASSERT_TRUE(gui.click(*app, "+ Titles"));
  // The refused button must leave the working copy as it was, or unsaved typing would be lost.
  EXPECT_EQ(app->slide_editor->song.title, "New song");
  EXPECT_EQ(test::count_toasts(*app, "Save or close the slides you're editing first", true), 1);
  // A double click while editing still loads the slides, but only says why it can't open.
  gui.queue_test_input(double_click_frames(gui.probe.find("Picnic")->centre()));
  gui.run_input(*app);
  EXPECT_EQ(app->slides_title, "Picnic");
  EXPECT_EQ(app->slide_editor->song.title, "New song");
  // The count rises from 1 to 2, so the second refusal is announced again even though its text is
  // the same.
  EXPECT_EQ(test::count_toasts(*app, "Save or close the slides you're editing first", true), 2);
  // Nothing else opened a window over the column (the implicit "Debug" window stays unused).
  ImGuiWindow* debug = ImGui::FindWindowByName("Debug##Default");
  // Dear ImGui makes this window by itself when something is drawn outside any window, so an
  // active one would betray a stray widget.
  EXPECT_TRUE(debug == nullptr || !debug->Active);
}

TEST_F(LibraryTest, ASelectionPastTheEndOfTheListShowsNoActions) {
  auto app = make();
  app->library.songs = sample_songs();
  // The list has four items, so 99 is a position that no longer exists.
  app->selected_song = 99;
  open_tab(*app, "Songs & slides");
  gui.frame(*app);
  EXPECT_EQ(gui.probe.find("Duplicate"), nullptr);
  // Called directly, since the page offers no button here: both functions have to ignore a bad
  // position themselves, and the list must stay at four.
  duplicate_song(*app, 99);
  load_song(*app, 99);
  EXPECT_EQ(app->library.songs.size(), 4u);
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

// Thousands of cards draw only those in sight: no draw list overflows and the
// last card is not laid out until it is scrolled to.
using test::LibraryTest;

TEST_F(LibraryTest, AThousandsOfSongsListDrawsOnlyWhatIsInSight) {
  auto app = make();
  app->library.songs.clear();
  for (int i = 0; i < 3000; ++i) {
    // The word "grace" stands only in the text, not in the title, so all 3000 songs pass the
    // filter by their words.
    app->library.songs.push_back(Song{"Song " + std::to_string(i), "Author", "grace\n\nmore", SlideKind::Lyrics});
  }
  app->song_filter = "GRACE";
  open_tab(*app, "Songs & slides");
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  EXPECT_NE(gui.probe.find("Song 0"), nullptr);
  EXPECT_EQ(gui.probe.find("Song 2999"), nullptr);
  // All 3000 rows are kept although the last card was not found above, which shows that it is
  // absent because it is out of sight and not because the filter dropped it.
  EXPECT_EQ(app->ui.library.rows.size(), 3000u);
}

}  // namespace
}  // namespace vesperine
