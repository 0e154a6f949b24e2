// The Breaks & ads page, headless: one write to the engine per real change,
// the ad list, the New text ad card, the music list and the break buttons.
#include "ui_library/breaks_page.h"

#include "ui_library/library_support.h"

namespace vesperine {
namespace {

using test::LibraryTest;

TEST_F(LibraryTest, NothingChangedSendsNothingOneCharacterSendsOnce) {
  auto app = make();
  open_tab(*app, "Breaks & ads");
  // These frames let the page settle, so a write made on opening it isn't counted against the five
  // idle frames below.
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  const std::uint64_t v0 = engine_snapshot(*app->engine).version;
  for (int i = 0; i < 5; ++i) gui.frame(*app);
  EXPECT_EQ(engine_snapshot(*app->engine).version, v0);
  ASSERT_TRUE(gui.click(*app, "break message"));
  // Read after the click that gives the field the keyboard, so the single step up expected below
  // belongs to the typed character alone.
  const std::uint64_t v1 = engine_snapshot(*app->engine).version;
  gui.queue_test_input(typing_frames("!", false));
  gui.run_input(*app);
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_EQ(live.brk.message, "We'll be right back!");
  EXPECT_EQ(live.version, v1 + 1);
}

TEST_F(LibraryTest, AdRowsMoveUpAndGoAndTextAdsAreTrimmed) {
  auto app = make();
  open_tab(*app, "Breaks & ads");
  gui.frame(*app);
  // The index counts from 0: with two ads there is one arrow, and asking for a second finds
  // nothing.
  EXPECT_EQ(gui.probe.find("↑", 1), nullptr);  // two ads: only the second has ↑
  ASSERT_TRUE(gui.click(*app, "↑"));
  LiveState live = engine_snapshot(*app->engine);
  ASSERT_EQ(live.brk.ads.size(), 2u);
  EXPECT_EQ(live.brk.ads[0].title, "Give online");
  app->new_ad_headline = "  Camp  ";
  app->new_ad_details = " Sign up ";
  app->new_ad_colour = Color{1, 2, 3};
  ASSERT_TRUE(gui.click(*app, "Add ad"));
  live = engine_snapshot(*app->engine);
  ASSERT_EQ(live.brk.ads.size(), 3u);
  EXPECT_EQ(live.brk.ads[2], AdItem::text("Camp", "Sign up", Color{1, 2, 3}));
  // Adding clears the headline but keeps the colour, so a run of ads can share it. The blank
  // headline below then adds nothing, and the count stays at 3.
  EXPECT_TRUE(app->new_ad_headline.empty());
  EXPECT_EQ(app->new_ad_colour, (Color{1, 2, 3}));
  app->new_ad_headline = "   ";
  ASSERT_TRUE(gui.click(*app, "Add ad"));
  EXPECT_EQ(engine_snapshot(*app->engine).brk.ads.size(), 3u);
  ASSERT_TRUE(gui.click(*app, "✕"));
  EXPECT_EQ(engine_snapshot(*app->engine).brk.ads.size(), 2u);
  EXPECT_EQ(ad_item_label(AdItem::video("/a/b/clip.mp4")), "Video: clip.mp4");
  EXPECT_EQ(ad_item_label(AdItem::image("C:\\x\\p.png")), "Picture: p.png");
}

TEST_F(LibraryTest, RemovingMusicEntriesKeepsThePlayingIndexOnItsEntry) {
  auto app = make();
  const struct {
    std::optional<std::size_t> playing;
    std::size_t removed;
    std::optional<std::size_t> after;
  } cases[] = {
      {2, 0, 1},                // an earlier entry: the index moves with the playing one
      {1, 1, std::nullopt},     // the playing entry itself: forgotten
      {0, 2, 0},                // a later entry: unchanged
      {std::nullopt, 1, std::nullopt},
      {1, 9, 1},                // past the end: nothing happens
  };
  for (const auto& c : cases) {
    // Refilled for each case, because a removal shortens the list and would shift the entries for
    // the next one.
    app->library.playlist = {"a.mp3", "b.mp3", "c.mp3"};
    app->music_index = c.playing;
    remove_music_entry(*app, c.removed);
    EXPECT_EQ(app->music_index, c.after) << c.removed;
    // Indices 0 to 2 exist and leave two entries; index 9 is past the end and leaves all three.
    EXPECT_EQ(app->library.playlist.size(), c.removed < 3 ? 2u : 3u);
  }
}

TEST_F(LibraryTest, MusicFilesJoinBothListsOnceAndBreakMediaByKind) {
  auto app = make();
  app->library.media.clear();
  app->library.playlist.clear();
  // Three paths, one entry: the second is a double, and the third holds the byte 0xFF, which can't
  // occur in UTF-8, so it is skipped with one message. Music is also listed under Media, there too
  // just once.
  add_music_files(*app, {"/m/a.mp3", "/m/a.mp3", "/m/b\xff.mp3"});
  EXPECT_EQ(app->library.playlist, std::vector<std::string>{"/m/a.mp3"});
  ASSERT_EQ(app->library.media.size(), 1u);
  EXPECT_EQ(app->library.media[0].kind, MediaKind::Audio);
  EXPECT_EQ(test::count_toasts(*app, "Skipped a file whose name Vesperine can't read", true), 1);
  const std::size_t ads = engine_snapshot(*app->engine).brk.ads.size();
  add_break_media(*app, "/p/x.png");
  add_break_media(*app, "/p/y.mov");
  add_break_media(*app, "/p/z.mp3");
  const LiveState live = engine_snapshot(*app->engine);
  // Counted from the ads already in the scene. Three files give two ads, a picture and a video,
  // because an audio file isn't something to show.
  ASSERT_EQ(live.brk.ads.size(), ads + 2);
  EXPECT_EQ(live.brk.ads[ads], AdItem::image("/p/x.png"));
  EXPECT_EQ(live.brk.ads[ads + 1], AdItem::video("/p/y.mov"));
}

TEST_F(LibraryTest, StartAndEndTheBreakFromThePage) {
  auto app = make();
  open_tab(*app, "Breaks & ads");
  ASSERT_TRUE(gui.click(*app, "Start break now"));
  EXPECT_TRUE(engine_snapshot(*app->engine).brk.show.visible);
  // The page has to be drawn once more before "End break" can be found and clicked.
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "End break"));
  EXPECT_FALSE(engine_snapshot(*app->engine).brk.show.visible);
  // Both places off is stored as such.
  ASSERT_TRUE(gui.click(*app, "Church screen"));
  // Each click turns one place off, and switching off the second must not bring the first back.
  ASSERT_TRUE(gui.click(*app, "Stream"));
  const Where place = engine_snapshot(*app->engine).brk.place;
  EXPECT_FALSE(place.screen);
  EXPECT_FALSE(place.stream);
}

}  // namespace
}  // namespace vesperine
