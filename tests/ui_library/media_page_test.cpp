// The Media page, headless, with real files on disk: cards by kind, their
// buttons, the swatches, the file dialog (a fake), drops and broken files.
#include "ui_library/media_page.h"

#include <fstream>

#include "support/test_env.h"
#include "ui_library/library_support.h"

namespace vesperine {
namespace {

using test::LibraryTest;

// A real 2x2 PNG.
void write_png(const std::filesystem::path& p) {
  // Two by two pixels at four bytes each make the 16 bytes; every byte is 200, so the fourth one
  // of each pixel is too.
  WindowPicture pic{2, 2, std::vector<std::uint8_t>(16, 200)};
  // An empty string is the success result. ASSERT_EQ inside a helper returns from the helper
  // alone, so after a failed write the calling test is marked failed but still runs on.
  ASSERT_EQ(write_window_picture(p, pic), "");
}

// Binary mode matters: in text mode Windows would write each \n as \r\n and change the bytes. The
// stream is a temporary, closed at the end of the statement, so the file is complete when the
// helper returns.
void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Polls up to 400 times with a 10 ms pause, so it gives up after roughly four seconds plus the
// time the frames take. Each pass draws a frame before it looks at the states.
bool wait_checked(test::FakeGui& gui, App& app) {
  for (int i = 0; i < 400; ++i) {
    gui.frame(app);
    bool busy = app.ui.library.media_check.pending();
    // A path that has no state at all does not count as busy. The caller therefore looks states up
    // with at(), which throws for a missing entry instead of inventing one.
    for (const auto& [path, state] : app.ui.library.media_states) busy = busy || state == MediaFileState::Checking;
    if (!busy) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(LibraryTest, EmptyMediaListShowsNothingYetThreeTimes) {
  auto app = make();
  app->library.media.clear();
  open_tab(*app, "Media");
  gui.frame(*app);
  // The second argument counts matches from zero: index 2 is the third "Nothing yet", and the
  // missing index 3 proves there is no fourth.
  EXPECT_NE(gui.probe.find("Nothing yet", 2), nullptr);
  EXPECT_EQ(gui.probe.find("Nothing yet", 3), nullptr);
}

TEST_F(LibraryTest, PictureCardShowsItAndMakesItTheBackground) {
  auto app = make();
  const auto png = dir.path() / "welcome.png";
  write_png(png);
  // Replacing the whole list leaves a single card, so button labels such as "Show" and "✕" can
  // only mean this file's.
  app->library.media = {MediaFile{png.string(), MediaKind::Image}};
  open_tab(*app, "Media");
  ASSERT_TRUE(gui.click(*app, "Show"));
  const std::optional<Slide> s = on_air(*app, 0);
  // Both optionals are checked with ASSERT because the lines below dereference them.
  ASSERT_TRUE(s && s->media);
  EXPECT_EQ(s->kind, SlideKind::Media);
  EXPECT_EQ(s->label, "welcome.png");
  EXPECT_EQ(s->media->path, png.string());
  EXPECT_EQ(app->slides_title, "welcome.png");
  EXPECT_EQ(app->shown_slide, 0u);
  // Background changes only the background.
  ASSERT_TRUE(gui.click(*app, "Background"));
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_EQ(live.outputs[0].background, Background::image(png.string()));
  EXPECT_EQ(live.outputs[1].background, Background::image(png.string()));
  // Compared with the slide read before the click, so a background change that also altered or
  // cleared the slide would fail here.
  EXPECT_EQ(live.outputs[0].slide, s);
  // Add to break, twice; Logo.
  const std::size_t ads = live.brk.ads.size();
  ASSERT_TRUE(gui.click(*app, "Add to break"));
  ASSERT_TRUE(gui.click(*app, "Add to break"));
  ASSERT_TRUE(gui.click(*app, "Logo"));
  const LiveState after = engine_snapshot(*app->engine);
  // Counted from the number of ads found beforehand, so the starting contents do not matter. The
  // same file added twice makes two entries, unlike the music list, which takes a path once.
  EXPECT_EQ(after.brk.ads.size(), ads + 2);
  EXPECT_EQ(after.logo.image, std::optional<std::string>(png.string()));
  // ✕ removes the entry but leaves the ad in the break.
  ASSERT_TRUE(gui.click(*app, "✕"));
  EXPECT_TRUE(app->library.media.empty());
  EXPECT_EQ(engine_snapshot(*app->engine).brk.ads.size(), ads + 2);
}

TEST_F(LibraryTest, SwatchesFollowClicksGoTo) {
  auto app = make();
  open_tab(*app, "Media");
  // The mirror goes off first so that the two outputs can differ; the EXPECT_NE below depends on
  // it.
  mirror_off(*app->engine);
  app->place = 1;  // screen only
  ASSERT_TRUE(gui.click(*app, "gradient 2"));
  LiveState live = engine_snapshot(*app->engine);
  // Swatch labels count from one and the table from zero, so "gradient 2" is entry 1.
  EXPECT_EQ(live.outputs[0].background, Background::gradient(GRADIENT_SWATCHES[1].first, GRADIENT_SWATCHES[1].second));
  EXPECT_NE(live.outputs[1].background, live.outputs[0].background);
  mirror_on(*app->engine);
  // The place is still 1, yet both outputs take the colour: with the mirror on, the choice of one
  // output no longer separates them.
  ASSERT_TRUE(gui.click(*app, "solid 3"));
  live = engine_snapshot(*app->engine);
  EXPECT_EQ(live.outputs[0].background, Background::color(Color{20, 60, 40}));
  EXPECT_EQ(live.outputs[1].background, Background::color(Color{20, 60, 40}));
  // The Cameras & screens view opens and stays open.
  ASSERT_TRUE(gui.click(*app, "🎥 Open Cameras & screens"));
  EXPECT_TRUE(app->sources_view_open);
  EXPECT_EQ(app->library_tab, LibraryTab::Media);
}

TEST_F(LibraryTest, SoundCardsPlayAndQueueWithoutDoubles) {
  auto app = make();
  // Nothing is written to disk for this path; the test looks only at the list and the index.
  app->library.media = {MediaFile{"/music/a.mp3", MediaKind::Audio}};
  // With one entry already there, the new file lands at index 1, so a music_index left at 0 cannot
  // pass for the right answer.
  app->library.playlist = {"/music/z.mp3"};
  open_tab(*app, "Media");
  ASSERT_TRUE(gui.click(*app, "Add to music list"));
  ASSERT_TRUE(gui.click(*app, "Add to music list"));
  EXPECT_EQ(app->library.playlist, (std::vector<std::string>{"/music/z.mp3", "/music/a.mp3"}));
  // The file is already listed, so both clicks must find the entry at index 1 rather than append
  // another.
  ASSERT_TRUE(gui.click(*app, "Play now"));
  ASSERT_TRUE(gui.click(*app, "Play now"));
  EXPECT_EQ(app->library.playlist.size(), 2u);
  EXPECT_EQ(app->music_index, 1u);
}

TEST_F(LibraryTest, AddFilesTakesTheDialogsAnswerOnce) {
  test::TempDir files;
  const auto a = files.path() / "a.png";
  write_png(a);
  int asked = 0;
  // The App is built here instead of by make() because the dialog function has to be in the
  // environment handed to its constructor.
  AppEnv env = test::quiet_env(dir.path());
  // The function holds references to the counter and the path, so both are declared before the App
  // and outlive it.
  env.file_dialog = [&](const FileDialogRequest& r) {
    ++asked;
    EXPECT_EQ(r.kind, FileDialogKind::SeveralFiles);
    EXPECT_EQ(r.filter_name, "Pictures, videos and music");
    EXPECT_EQ(r.extensions.size(), 18u);
    // The answer names the same path twice; one entry and a toast saying "1 file" show that the
    // repeat is dropped before counting.
    return FileDialogAnswer{{a.string(), a.string()}, ""};
  };
  App app(gui, test::fresh_args(), env);
  app.library.media.clear();
  gui.frame(app);
  open_tab(app, "Media");
  ASSERT_TRUE(gui.click(app, "Add files…"));
  // The files need not arrive in the frame of the click, so frames are drawn for up to 200 rounds
  // of 5 ms, about a second.
  for (int i = 0; i < 200 && app.library.media.empty(); ++i) {
    gui.frame(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(app.library.media.size(), 1u);
  EXPECT_EQ(test::count_toasts(app, "Added 1 file to Media", false), 1);
}

// Broken files never crash the page and never cost the library an entry: a
// folder or a name that is not text is refused with a toast; a missing, empty
// or undecodable file gets its card's own failed line.
TEST_F(LibraryTest, BrokenFilesAreRefusedOrMarkedNeverStoredMangled) {
  auto app = make();
  app->library.media.clear();
  test::TempDir files;
  // A folder named like a picture: the extension alone would let it through.
  const auto folder = files.path() / "slides.png";
  std::filesystem::create_directories(folder);
  const auto empty = files.path() / "empty.jpg";
  write_bytes(empty, "");
  const auto broken = files.path() / "broken.png";
  write_bytes(broken, "this is not a picture at all");
  // The content below is passed with its length of 33 because it holds zero bytes; without the
  // length the string would end at the first of them.
  const auto huge = files.path() / "huge.png";
  // A PNG header claiming 60000 x 60000 pixels: refused before decoding.
  write_bytes(huge, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\xea\x60\0\0\xea\x60\x08\x06\0\0\0\0\0\0\0", 33));
  const auto good = files.path() / "good.png";
  write_png(good);
  gui.dropped = {folder, empty, broken, huge, files.path() / "gone.mp4", good};
#ifndef _WIN32
  // Linux names are bytes; Windows hands every name over as text.
  gui.dropped.push_back((files.path() / "bad\xff\xfename.png").string());
#endif
  // No tab is opened by hand: this one frame takes the drop, and the check below expects Media to
  // be in front.
  gui.frame(*app);
  EXPECT_EQ(app->library_tab, LibraryTab::Media);
  EXPECT_EQ(test::count_toasts(*app, "Skipped the folder", true), 1);
#ifndef _WIN32
  EXPECT_EQ(test::count_toasts(*app, "Skipped a file whose name Vesperine can't read", true), 1);
#endif
  // The five are the empty, broken, huge, missing and good files. Being unusable does not keep a
  // file out of the list; only the folder and the unreadable name are refused.
  EXPECT_EQ(test::count_toasts(*app, "Added 5 files to Media", false), 1);
  for (const MediaFile& m : app->library.media) EXPECT_TRUE(is_valid_utf8(m.path)) << m.path;
  ASSERT_TRUE(wait_checked(gui, *app));
  const auto& st = app->ui.library.media_states;
  EXPECT_EQ(st.at(empty.string()), MediaFileState::Empty);
  EXPECT_EQ(st.at(broken.string()), MediaFileState::Unreadable);
  EXPECT_EQ(st.at(huge.string()), MediaFileState::Unreadable);
  EXPECT_EQ(st.at((files.path() / "gone.mp4").string()), MediaFileState::Missing);
  EXPECT_EQ(st.at(good.string()), MediaFileState::Ready);
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("good.png"), nullptr);
  // Their buttons still do no harm.
  ASSERT_TRUE(gui.click(*app, "Show"));
  EXPECT_EQ(app->library.media.size(), 5u);
}

}  // namespace
}  // namespace vesperine
