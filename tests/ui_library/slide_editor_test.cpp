// The Edit slides window: Save before Delete before staying open before Cancel.
#include "ui_library/slide_editor.h"

#include "ui_library/library_support.h"
#include "ui_library/songs_page.h"

namespace vesperine {
namespace {

using test::LibraryTest;

std::vector<Song> five() {
  std::vector<Song> s;
  for (int i = 0; i < 5; ++i) s.push_back(Song{"Song " + std::to_string(i), "", "Line", SlideKind::Lyrics});
  return s;
}

TEST_F(LibraryTest, EditorPrecedenceSaveDeleteStayCancel) {
  auto app = make();
  app->library.songs = five();
  SlideEditor editor{2, Song{"Changed", "Me", "a\n\nb", SlideKind::Announcement}};
  // Save wins over Delete and Cancel.
  finish_slide_editor(*app, editor, EditorButtons{false, true, true});
  EXPECT_EQ(app->library.songs.size(), 5u);
  EXPECT_EQ(app->library.songs[2], editor.song);
  EXPECT_EQ(app->selected_song, 2u);
  EXPECT_EQ(app->slides_title, "Changed");
  EXPECT_EQ(app->slides.size(), 2u);
  EXPECT_FALSE(app->slide_editor);
  // Delete wins over Cancel; the items after it move up.
  finish_slide_editor(*app, editor, EditorButtons{false, false, true});
  ASSERT_EQ(app->library.songs.size(), 4u);
  EXPECT_EQ(app->library.songs[2].title, "Song 3");
  EXPECT_FALSE(app->selected_song);
  EXPECT_EQ(app->slides_title, "Changed");  // the slide list is not touched
  // Staying open puts the working copy back; Cancel drops it.
  finish_slide_editor(*app, editor, EditorButtons{true, false, false});
  ASSERT_TRUE(app->slide_editor);
  EXPECT_EQ(app->slide_editor->song.title, "Changed");
  app->slide_editor.reset();
  finish_slide_editor(*app, editor, EditorButtons{false, false, false});
  EXPECT_FALSE(app->slide_editor);
  EXPECT_EQ(app->library.songs.size(), 4u);
  // A new item appends; an index that went away meanwhile saves as new, never lost.
  finish_slide_editor(*app, SlideEditor{std::nullopt, Song{"New", "", "x", SlideKind::Lyrics}}, EditorButtons{true, true, false});
  EXPECT_EQ(app->library.songs.back().title, "New");
  EXPECT_EQ(app->selected_song, 4u);
  finish_slide_editor(*app, SlideEditor{40, Song{"Kept", "", "x", SlideKind::Lyrics}}, EditorButtons{true, true, false});
  EXPECT_EQ(app->library.songs.back().title, "Kept");
  finish_slide_editor(*app, SlideEditor{40, Song{}}, EditorButtons{true, false, true});  // nothing to delete
  EXPECT_EQ(app->library.songs.size(), 6u);
}

TEST_F(LibraryTest, TheWindowEditsACopyUntilSaveAndCountsSlidesAsYouType) {
  auto app = make();
  app->library.songs = five();
  open_tab(*app, "Songs & slides");
  ASSERT_TRUE(gui.click(*app, "Song 1"));
  ASSERT_TRUE(gui.click(*app, "Edit"));
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Delete"), nullptr);
  EXPECT_NE(gui.probe.find("1 slide"), nullptr);
  ASSERT_TRUE(gui.type_into(*app, "lyrics", "\n\nMore", false));
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("2 slides"), nullptr);
  ASSERT_TRUE(gui.type_into(*app, "edit title", " renamed", false));
  EXPECT_EQ(app->library.songs[1].title, "Song 1");  // the card waits for Save
  ASSERT_TRUE(gui.click_in(*app, "Edit slides", "Save"));
  EXPECT_FALSE(app->slide_editor);
  EXPECT_EQ(app->library.songs[1].title, "Song 1 renamed");
  EXPECT_EQ(app->library.songs[1].lyrics, "Line\n\nMore");
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Song 1 renamed"), nullptr);
  // A new item has no Delete; Cancel adds nothing.
  ASSERT_TRUE(gui.click(*app, "+ Announcement"));
  gui.frame(*app);
  EXPECT_EQ(gui.probe.find("Delete"), nullptr);
  ASSERT_TRUE(gui.click_in(*app, "Edit slides", "Cancel"));
  EXPECT_FALSE(app->slide_editor);
  EXPECT_EQ(app->library.songs.size(), 5u);
}

TEST(SlideKindNames, OtherForKindsNotOffered) {
  EXPECT_EQ(slide_kind_name(SlideKind::Lyrics), "Song lyrics");
  EXPECT_EQ(slide_kind_name(SlideKind::Announcement), "Announcement");
  EXPECT_EQ(slide_kind_name(SlideKind::Title), "Titles");
  EXPECT_EQ(slide_kind_name(SlideKind::Scripture), "Other");
  EXPECT_EQ(slide_kind_name(SlideKind::Media), "Other");
}

}  // namespace
}  // namespace vesperine
