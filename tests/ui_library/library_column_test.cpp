// The library column in the real shell (Xvfb, OpenGL, Dear ImGui): a passage
// typed with Enter reaches both outputs, a song is made and saved, two pictures
// dropped on the window are shown and used as the background, and a break is
// started and ended from its page. Clicks, typing and drops go through the
// shell's own input; pictures of every tab are kept for a look by hand.
#include "ui_library/library_column.h"

#include <imgui.h>

#include <functional>

#include "app/app_support.h"
#include "engine/operations.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"
#include "ui_library/bible_tab.h"
#include "ui_library/breaks_page.h"
#include "ui_library/media_page.h"
#include "ui_library/songs_page.h"

namespace vesperine {
namespace {

using test::ShellDriver;

// ---- The pages without the App ----

// Draws one page in a window of its own, from the test's data only.
class PageOnly final : public GuiApp {
 public:
  // The body usually captures the test's variables by reference, so they have to outlive this
  // object.
  explicit PageOnly(std::function<void()> body) : body_(std::move(body)) {}
  void update(GuiContext&) override {
    // Position and size are set before Begin, as Dear ImGui requires. The window is tall because
    // it has no scrollbar: a widget below its edge couldn't be clicked.
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(380, 1000));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    body_();
    ImGui::End();
  }
  void on_exit() override {}

 private:
  std::function<void()> body_;
};

// Clicks a label on a page and gives how many of the frames drawn reported `asked`.
template <typename Action>
int frames_asking(test::FakeGui& gui, std::function<Action()> page, const char* label, std::size_t nth,
                  std::function<bool(const Action&)> asked) {
  // Counts over all the frames the click takes, press and release included. 1 is the right answer:
  // 0 means the click was lost, 2 that the App would carry out the request twice.
  int n = 0;
  // The page is called once per frame, so each report is counted once. The lambda refers to
  // locals, which is fine since the view doesn't leave this function.
  PageOnly view([&] { n += asked(page()) ? 1 : 0; });
  EXPECT_TRUE(gui.click(view, label, nth)) << label;
  return n;
}

// Each page draws from what it is given and changes none of it: a click comes
// back once, as what was asked, for the App to carry out.
TEST(LibraryPages, AClickComesBackOnceAsWhatWasAskedAndChangesNothing) {
  test::TempDir dir;
  test::FakeGui gui;
  App app(gui, test::fresh_args(), test::quiet_env(dir.path()));  // the theme, its fonts and the probe
  LibraryState state;

  // Songs & slides.
  const std::vector<Song> songs{Song{"Amazing Grace", "", "a\n\nb", SlideKind::Lyrics},
                                Song{"Picnic", "", "[Event]\nSunday", SlideKind::Announcement}};
  // The page is handed this copy while the original stays const, so comparing the two afterwards
  // shows whether drawing or clicking altered the list.
  std::vector<Song> song_list = songs;
  std::string filter;
  // The 1 is the selected song, which is why Duplicate and Edit below must name index 1, although
  // the click itself gives no index.
  const std::function<SongsAction()> songs_view = [&] { return songs_page(song_list, filter, 1, state); };
  const struct {
    const char* label;
    std::function<bool(const SongsAction&)> asked;
  } song_cases[] = {
      {"Picnic", [](const SongsAction& a) { return a.load == 1u && !a.open; }},
      {"Duplicate", [](const SongsAction& a) { return a.duplicate == 1u; }},
      {"Edit", [](const SongsAction& a) { return a.edit == 1u; }},
      {"+ Titles", [](const SongsAction& a) { return a.create == NewItem::Titles; }},
  };
  for (const auto& c : song_cases) EXPECT_EQ(frames_asking(gui, songs_view, c.label, 0, c.asked), 1) << c.label;
  EXPECT_EQ(song_list, songs);

  // Media.
  const std::vector<MediaFile> media{MediaFile{"/p/welcome.png", MediaKind::Image},
                                     MediaFile{"/m/prelude.mp3", MediaKind::Audio}};
  std::vector<MediaFile> media_list = media;
  const std::function<MediaAction()> media_view = [&] { return media_page(media_list, state); };
  const struct {
    const char* label;
    std::size_t nth;
    std::function<bool(const MediaAction&)> asked;
  } media_cases[] = {
      {"Logo", 0, [&](const MediaAction& a) {
         return a.card && a.card->index == 0 && a.card->file == media[0] && a.card->button == MediaCardButton::Logo;
       }},
      {"✕", 1, [&](const MediaAction& a) {
         // Each card has its own ✕, so the second one found belongs to the second file.
         return a.card && a.card->index == 1 && a.card->button == MediaCardButton::Remove;
       }},
      {"solid 2", 0, [](const MediaAction& a) { return a.background == Background::color(Color{255, 255, 255}); }},
      {"🎥 Open Cameras & screens", 0, [](const MediaAction& a) { return a.open_sources; }},
  };
  for (const auto& c : media_cases) EXPECT_EQ(frames_asking(gui, media_view, c.label, c.nth, c.asked), 1) << c.label;
  EXPECT_EQ(media_list, media);

  // Breaks & ads: the edits come back on a copy of the scene.
  const BreakScene scene;
  std::string headline, details;
  Color colour{40, 90, 150};
  const std::vector<std::string> playlist{"/m/a.mp3", "/m/b.mp3"};
  const std::function<BreaksAction()> breaks_view = [&] {
    return breaks_page(scene, false, NewTextAd{headline, details, colour}, playlist, std::nullopt);
  };
  // Labels repeat down the page, so the index picks the list: the two ads take ✕ 0 and 1, the two
  // music entries 2 and 3. Index 3 is therefore music entry 1, and must leave the scene unedited.
  const struct {
    const char* label;
    std::size_t nth;
    std::function<bool(const BreaksAction&)> asked;
  } break_cases[] = {
      {"↑", 0, [&](const BreaksAction& a) {
         return a.scene_edited && a.scene.ads.size() == 2 && a.scene.ads[0] == scene.ads[1];
       }},
      {"✕", 3, [](const BreaksAction& a) { return a.remove_music == 1u && !a.scene_edited; }},
      {"Add ad", 0, [](const BreaksAction& a) { return a.add_ad; }},
      {"Start break now", 0, [](const BreaksAction& a) { return a.start_break; }},
  };
  for (const auto& c : break_cases) EXPECT_EQ(frames_asking(gui, breaks_view, c.label, c.nth, c.asked), 1) << c.label;

  // Bible.
  std::string reference = "John 3:16", search;
  const std::vector<std::string> recent{"Psalms 23:1"};
  const std::function<BibleTabAction()> bible_view = [&] {
    // Books count from 0 and chapters from 1, so {42, 3} is John 3. The ▶ button asks for {42, 4}
    // and leaves the move to the caller.
    return bible_tab(app.bibles, app.settings, BibleTabFields{reference, search}, BiblePosition{42, 3}, recent, {},
                     state);
  };
  const struct {
    const char* label;
    std::function<bool(const BibleTabAction&)> asked;
  } bible_cases[] = {
      {"▶", [](const BibleTabAction& a) { return a.navigate == BiblePosition{42, 4}; }},
      {"Show", [](const BibleTabAction& a) { return a.submit_passage; }},
      {"Psalms 23:1", [](const BibleTabAction& a) { return a.recent == "Psalms 23:1"; }},
      {"Search", [](const BibleTabAction& a) { return a.submit_search; }},
  };
  for (const auto& c : bible_cases) EXPECT_EQ(frames_asking(gui, bible_view, c.label, 0, c.asked), 1) << c.label;
  // The fields are handed over as variables the page can type into, so this checks that the clicks
  // left the text alone. The App's own chapter hasn't moved either, as the page just reported the
  // request.
  EXPECT_EQ(reference, "John 3:16");
  EXPECT_EQ(app.bible_chapter, 3);
}

// Pixels of an output picture bright enough to be slide text.
int bright_pixels(const StreamPicture& picture) {
  // There may be no picture yet, which counts as no text rather than as an error.
  if (!picture) return 0;
  int n = 0;
  const std::vector<std::uint8_t>& px = *picture;
  // Four bytes make a pixel, and the bound i + 3 keeps the last read inside the buffer. All three
  // colours must pass 225, so a strong single colour doesn't count; the fourth byte is ignored.
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) n += px[i] > 225 && px[i + 1] > 225 && px[i + 2] > 225;
  return n;
}

void write_png(const std::filesystem::path& p, std::uint8_t shade) {
  // The shade fills all four bytes of each pixel, the fourth included. The callers use different
  // shades so that their pictures differ.
  WindowPicture pic{64, 36, std::vector<std::uint8_t>(64 * 36 * 4, shade)};
  // A failed ASSERT leaves just this function: the calling test is marked as failed but runs on.
  ASSERT_EQ(write_window_picture(p, pic), "");
}

// A step without an action: it holds up the sequence until `ready` is true, so the next step can't
// run on a state that hasn't arrived. `picture` asks for the window to be kept as an image.
ShellDriver::Step wait_step(std::string name, std::function<bool(App&)> ready, bool picture = false) {
  return {std::move(name), std::move(ready), nullptr, picture, 3};
}

WindowOptions window(int w, int h) {
  WindowOptions o;
  o.title = "Vesperine: church live & projection";
  o.app_id = "vesperine";
  o.width = w;
  o.height = h;
  return o;
}

TEST(LibraryColumnShell, PassageSongDropAndBreakEndToEnd) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  // Has to happen before the shell opens its window, which would otherwise go to whatever display
  // was set before.
  test::use_display(x.display());
  test::TempDir dir;
  const auto pic_a = dir.path() / "welcome.png";
  const auto pic_b = dir.path() / "offering.png";
  write_png(pic_a, 90);
  write_png(pic_b, 160);

  // Filled in by the first step and read by later ones through reference captures, so they live
  // out here and not in a step. `saved` is needed even after the App is gone.
  int bright_before = 0;
  std::filesystem::path saved;
  std::size_t songs_before = 0;
  auto bright_now = [](App& a) { return bright_pixels(engine_frames(*a.engine).screen_frame); };
  auto on_air = [](App& a, int i) { return engine_snapshot(*a.engine).outputs[static_cast<std::size_t>(i)].slide; };
  std::vector<ShellDriver::Step> steps = {
      {"first frames", [](App& a) { return a.frame_count >= 5 && engine_frames(*a.engine).counter > 0; },
       [&](App& a, GuiContext&) {
         // The baseline is taken once the engine has made a picture; the later check asks for
         // brightness gained over it, so light parts of the background don't pass for text.
         bright_before = bright_now(a);
         saved = a.saved_file.file_path();
         songs_before = a.library.songs.size();
       }},
      // ---- Bible ----
      test::type_step("passage", "John 3:16", true),
      wait_step("verse 16 on both outputs",
                [&](App& a) {
                  for (int i = 0; i < 2; ++i) {
                    const std::optional<Slide> s = on_air(a, i);
                    if (!s || s->caption != "John 3:16 WEB" || s->label != "Verse 16") return false;
                  }
                  // The snapshot tells what the engine was asked to show; 400 more bright pixels
                  // tell that the text was really drawn.
                  return a.recent_passages.front() == "John 3:16" && bright_now(a) > bright_before + 400;
                }),
      // Slide keys typed into a field change nothing on air.
      {"keys in the passage field",
       [](App&) { return ShellDriver::probe().find("passage") != nullptr; },
       [](App&, GuiContext& gui) {
         // The click puts the keyboard in the field before the keys arrive. The keys then come
         // both as raw presses and as text, as from a real keyboard, so a shortcut that ignored
         // the focus would fire.
         gui.queue_test_input(click_frames(ShellDriver::probe().find("passage")->centre()));
         TestInput keys;
         keys.raw_keys = {'B', ' ', 'C'};
         keys.text = "b c";
         gui.queue_test_input({keys, TestInput{}, TestInput{}});
       }},
      wait_step("nothing changed on air",
                [](App& a) {
                  // Slides count from 0, so index 15 is verse 16: Space hasn't moved on. The text
                  // ending in "b c" proves that the keys did arrive, without which an unchanged
                  // picture would prove nothing.
                  const LiveState live = engine_snapshot(*a.engine);
                  return !live.outputs[0].black && !live.outputs[0].clean && a.shown_slide == 15u &&
                         a.reference_text == "John 3:16b c";
                }),
      test::type_step("verse search", "love one another", true),
      wait_step("results", [](App& a) { return a.search_hits.size() > 5; }, true),
      // ---- Songs ----
      test::click_step("Songs & slides"),
      test::click_step("+ Song"),
      wait_step("editor open", [](App& a) { return a.slide_editor.has_value(); }, true),
      test::type_step("edit title", " for Sunday", false),
      test::click_in_step("Edit slides", "Save"),
      wait_step("saved into the library",
                [&](App& a) {
                  // All three together: the editor has closed, exactly one song was added, and it
                  // sits at the end with the typed words after the default title.
                  return !a.slide_editor && a.library.songs.size() == songs_before + 1 &&
                         a.library.songs.back().title == "New song for Sunday";
                }),
      test::click_step("Duplicate"),
      wait_step("copy appended",
                [&](App& a) { return a.library.songs.back().title == "New song for Sunday (copy)"; }, true),
      // ---- Media: two pictures dropped on the window ----
      {"drop two pictures", [](App&) { return true; },
       [&](App&, GuiContext& gui) { gui.queue_test_drop({pic_a, pic_b}); }},
      wait_step("media tab with two cards",
                [](App& a) {
                  // No step clicks the Media tab: the drop itself has to switch to it. One message
                  // covers both files, so they were taken as one drop.
                  return a.library_tab == LibraryTab::Media && test::count_toasts(a, "Added 2 files to Media", false) == 1 &&
                         ShellDriver::probe().find("welcome.png") && ShellDriver::probe().find("offering.png");
                },
                true),
      test::click_step("Show"),
      wait_step("picture on air",
                [&](App& a) {
                  // The first "Show" found belongs to the first card, so the order of the drop
                  // decides which picture is expected here. Both outputs must hold the same slide.
                  const std::optional<Slide> s = on_air(a, 0);
                  return s && s->media && s->media->path == pic_a.string() && on_air(a, 1) == s;
                }),
      test::click_step("Background"),
      wait_step("picture is the background",
                [&](App& a) {
                  // The background is a setting apart from the slide, so it is checked in the
                  // output's own field.
                  return engine_snapshot(*a.engine).outputs[0].background == Background::image(pic_a.string());
                }),
      // ---- Breaks ----
      test::click_step("Breaks & ads"),
      test::type_step("break message", " soon", false),
      wait_step("message changed",
                [](App& a) { return engine_snapshot(*a.engine).brk.message == "We'll be right back soon"; }, true),
      test::click_step("Start break now"),
      wait_step("break showing", [](App& a) { return engine_snapshot(*a.engine).brk.show.visible; }),
      test::click_step("End break"),
      wait_step("break over", [](App& a) { return !engine_snapshot(*a.engine).brk.show.visible; }),
  };

  ShellDriver::Results results;
  // Returns when the shell has ended, with an empty text on success. The callback builds the App
  // inside it because the App needs the shell's gui; `steps` and `results` are held out here and
  // outlive the shell.
  const std::string failure = run_gui_shell("Vesperine", window(1600, 940), [&](GuiContext& gui) {
    LaunchArgs args;  // not fresh: the quit must save
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    return std::make_unique<ShellDriver>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  // Names the step that didn't get through, if there was one; the checks below mean little when
  // this one fails.
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("library_1600", results.pictures);
  // One for each wait step that asks for a picture: search results, editor, copied song, media
  // cards and break message. Adding or dropping a `true` above changes this number.
  EXPECT_EQ(results.pictures.size(), 5u);
  // The orderly quit wrote the library with the new song and its copy.
  const std::string text = test::read_file(saved);
  EXPECT_NE(text.find("New song for Sunday (copy)"), std::string::npos) << saved;
  EXPECT_NE(text.find("welcome.png"), std::string::npos);
}

// Every tab with content at the smallest window the program allows.
TEST(LibraryColumnShell, EveryTabAtTheSmallestWindow) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  // The long name is there to strain the narrowest card; its layout is judged from the kept
  // picture.
  const auto pic = dir.path() / "a picture with a rather long file name for the card.png";
  write_png(pic, 120);
  std::vector<ShellDriver::Step> steps = {
      wait_step("first frames", [](App& a) { return a.frame_count >= 5; }),
      test::type_step("verse search", "love is patient", true),
      wait_step("results", [](App& a) { return !a.search_hits.empty(); }, true),
      test::click_step("Songs & slides"),
      test::click_step("Amazing Grace", false),
      wait_step("selected", [](App& a) { return a.selected_song.has_value(); }, true),
      test::click_step("Media"),
      wait_step("media", [](App& a) { return a.library_tab == LibraryTab::Media; }, true),
      test::click_step("Breaks & ads"),
      wait_step("breaks", [](App& a) { return a.library_tab == LibraryTab::Breaks; }, true),
  };
  ShellDriver::Results results;
  const std::string failure = run_gui_shell("Vesperine", window(1180, 720), [&](GuiContext& gui) {
    auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    // Set before the first frame, so the tabs have content from the start. One file of each kind
    // gives each sort of card; of the three, this test writes just the picture to disk.
    app->library.media = {MediaFile{pic.string(), MediaKind::Image}, MediaFile{"/clips/intro.mp4", MediaKind::Video},
                          MediaFile{"/music/prelude.mp3", MediaKind::Audio}};
    app->library.playlist = {"/music/prelude.mp3"};
    return std::make_unique<ShellDriver>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("library_1180", results.pictures);
  // An ASSERT, because the loop below would pass with an empty list. The four are the search
  // results, the selected song, Media and Breaks.
  ASSERT_EQ(results.pictures.size(), 4u);
  // The width must be the one asked for: content too wide for the column may not push the window
  // larger.
  for (const WindowPicture& p : results.pictures) EXPECT_EQ(p.width, 1180u);
}

}  // namespace
}  // namespace vesperine
