// The App headless on the fake GUI: start-up, saving, keys, slides, media,
// music, job results, sessions that end by themselves and the actions' refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <chrono>
#include <thread>

#include "app/app_support.h"
#include "ui_graphics/choice_lists.h"
#include "ui_sources/source_tiles.h"
#include "shell/status_bar.h"
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include "engine/operations.h"
#include "model/saved.h"
#include "stream/sound_spool.h"

namespace vesperine {
namespace {

using test::count_toasts;
using test::quiet_env;

void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  test::write_file(p, bytes);
}

Slide lyric(std::string text) {
  Slide s;
  s.kind = SlideKind::Lyrics;
  s.text = std::move(text);
  return s;
}

class AppTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> make(LaunchArgs args = test::fresh_args()) {
    return std::make_unique<App>(gui, std::move(args), quiet_env(dir.path()));
  }
  std::filesystem::path saved_path() const { return dir.path() / "config" / "Vesperine" / "vesperine.json"; }
  // One frame, then frames until a periodic save it started has been written and reported.
  void frame_and_save(App& app) {
    gui.frame(app);
    ASSERT_TRUE(test::eventually([&] {
      if (!app.save_pending.pending()) return true;
      gui.frame(app);
      return false;
    }));
  }

  test::TempDir dir;
  test::FakeGui gui;
};

// ---- Start-up ----

TEST_F(AppTest, FreshStartPreparesJohnThreeAndPutsTheWelcomeOnBothOutputs) {
  auto app = make();
  EXPECT_EQ(app->slides_title, "John 3 · WEB");
  ASSERT_TRUE(app->selected_slide);
  EXPECT_EQ(app->slides[*app->selected_slide].label, "Verse 16");
  EXPECT_FALSE(app->shown_slide);
  EXPECT_EQ(app->recent_passages, std::vector<std::string>{"John 3:16"});
  const LiveState live = engine_snapshot(*app->engine);
  for (const OutputLive& out : live.outputs) {
    ASSERT_TRUE(out.slide);
    EXPECT_EQ(out.slide->text, "Welcome to " + app->settings.church_name + "\nWe're glad you're here");
    EXPECT_EQ(out.slide->kind, SlideKind::Title);
  }
  EXPECT_EQ(live.canvas, (CanvasSize{1280, 720}));
  EXPECT_TRUE(app->toasts.empty());
  // Nothing is written by a fresh run, neither by the frames nor at exit.
  test::ScopedManualClock clock;
  for (int i = 0; i < 3; ++i) {
    clock->advance_seconds(30.0);
    gui.frame(*app);
  }
  app->on_exit();
  EXPECT_FALSE(std::filesystem::exists(saved_path()));
}

// The program starts unpacking the built-in Bibles before its window opens; the
// App takes that result instead of unpacking them a second time on the UI thread.
TEST_F(AppTest, TakesTheBuiltInBiblesLoadedBeforeItAndAddsTheFolderBiblesAfterThem) {
  const std::filesystem::path folder = dir.path() / "config" / "Vesperine" / "bibles";
  std::string vpl;
  for (int v = 1; v <= 100; ++v) vpl += "GEN 1:" + std::to_string(v) + " In the beginning\n";
  std::filesystem::create_directories(folder);
  test::write_file(folder / "Darby.txt", vpl);
  int loads = 0;
  AppEnv env = quiet_env(dir.path());
  env.built_in_bibles = [&loads] {
    ++loads;
    return load_built_in_bibles();
  };
  App app(gui, test::fresh_args(), std::move(env));
  EXPECT_EQ(loads, 1);
  std::vector<std::string> codes;
  for (const Bible& b : app.bibles) codes.push_back(b.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"WEB", "KJV", "DARBY"}));
}

TEST_F(AppTest, LoadedFileGetsItsPictureSizeFromTheQualityAndALogoText) {
  Saved saved;
  saved.settings.church_name = "Grace Chapel";
  saved.settings.quality = Quality::Hd1080;
  saved.state.canvas = CanvasSize{1280, 720};
  saved.state.logo.text = "";
  ASSERT_TRUE(SavedFile(test::temp_folders(dir.path())).write_saved(saved));
  auto app = make(LaunchArgs{});
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_EQ(live.canvas, (CanvasSize{1920, 1080}));
  EXPECT_EQ(live.logo.text, "Grace Chapel");
  EXPECT_EQ(live.outputs[0].slide->text, "Welcome to Grace Chapel\nWe're glad you're here");
}

// A server saved as "rtmp://" with a whole address pasted after it is read as
// that address, so the destination goes live; every other server is read as saved.
TEST_F(AppTest, LoadedServerWithAPastedAddressKeepsItOnce) {
  Saved saved;
  saved.settings.destinations = {{"custom", "Church site", "rtmp://rtmp://127.0.0.1:1935/live", "k", true},
                                 {"youtube", "YouTube", "rtmp://a.rtmp.youtube.com/live2 ", "k", true}};
  ASSERT_TRUE(SavedFile(test::temp_folders(dir.path())).write_saved(saved));
  auto app = make(LaunchArgs{});
  ASSERT_EQ(app->settings.destinations.size(), 2u);
  EXPECT_EQ(app->settings.destinations[0].server, "rtmp://127.0.0.1:1935/live");
  EXPECT_EQ(app->settings.destinations[1].server, "rtmp://a.rtmp.youtube.com/live2 ");
  EXPECT_EQ(collect_live_destinations(app->settings.destinations).size(), 2u);
}

TEST_F(AppTest, UnparsableSavedFileGivesOneSevenSecondErrorToastNamingTheOldFile) {
  put_file(saved_path(), "{ this is not json");
  test::ScopedManualClock clock;
  clock->set_seconds(50.0);
  auto app = make(LaunchArgs{});
  ASSERT_EQ(app->toasts.size(), 1u);
  const Toast& t = app->toasts[0];
  EXPECT_TRUE(t.error);
  EXPECT_DOUBLE_EQ(t.expires, 57.0);
  const std::string prefix =
      "Vesperine couldn't read its saved songs and settings, so it started fresh. The old file is kept at ";
  ASSERT_EQ(t.text.rfind(prefix, 0), 0u) << t.text;
  EXPECT_TRUE(std::filesystem::exists(t.text.substr(prefix.size())));
  EXPECT_EQ(test::read_file(t.text.substr(prefix.size())), "{ this is not json");
}

TEST_F(AppTest, ProjectorOptionOpensTheInChurchWindow) {
  struct Case {
    std::optional<std::string> projector;
    std::optional<OutputWindowMode> window;
    int toasts;
  };
  const Case cases[] = {
      {"window", OutputWindowMode{OutputWindowMode::Kind::Window, 0}, 0},
      {"mini", OutputWindowMode{OutputWindowMode::Kind::Mini, 0}, 0},
      // One display only: full screen falls back to a window and says why.
      {"full", OutputWindowMode{OutputWindowMode::Kind::Window, 0}, 1},
      {"--fresh", std::nullopt, 0},
      {"Full", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    LaunchArgs args = test::fresh_args();
    args.projector = c.projector;
    auto app = make(args);
    EXPECT_EQ(app->output_windows[0], c.window) << *c.projector;
    EXPECT_EQ(static_cast<int>(app->toasts.size()), c.toasts) << *c.projector;
    if (c.toasts) {
      EXPECT_EQ(app->toasts[0].text.rfind("Only one display found", 0), 0u);
    }
  }
}

TEST_F(AppTest, ProjectorGoesFullScreenOnAnotherDisplayThanTheMainWindow) {
  AppEnv env = quiet_env(dir.path());
  env.list_displays = [] {
    return std::vector<DisplayInfo>{{"Display 1", DisplayRect{0, 0, 1920, 1080}},
                                    {"Display 2", DisplayRect{1920, 0, 1280, 720}}};
  };
  LaunchArgs args = test::fresh_args();
  args.projector = "full";
  App app(gui, args, env);
  // The projector setting names display 2: it is taken at once.
  EXPECT_EQ(app.output_windows[0], (OutputWindowMode{OutputWindowMode::Kind::Full, 1}));
  open_projector_output(app);  // a toggle
  EXPECT_FALSE(app.output_windows[0]);
  // With the main window on display 2, the first other display with a rectangle is taken.
  app.window_rect = WindowRect{2000, 100, 800, 500};
  open_projector_output(app);
  EXPECT_EQ(app.output_windows[0], (OutputWindowMode{OutputWindowMode::Kind::Full, 0}));
}

// ---- Saving ----

TEST_F(AppTest, AutosaveWritesOnlyAfterMoreThanTwentySeconds) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto app = make(LaunchArgs{});
  gui.frame(*app);
  clock->advance_seconds(20.0);
  frame_and_save(*app);
  EXPECT_FALSE(std::filesystem::exists(saved_path()));
  clock->advance_seconds(0.001);
  app->library.playlist.push_back("/music/one.mp3");
  frame_and_save(*app);
  ASSERT_TRUE(std::filesystem::exists(saved_path()));
  EXPECT_NE(test::read_file(saved_path()).find("/music/one.mp3"), std::string::npos);
  EXPECT_DOUBLE_EQ(app->last_save, clock->now_ns() / 1e9);
}

TEST_F(AppTest, FailingSavesGiveOneErrorToastPerStreak) {
  test::ScopedManualClock clock;
  auto app = make(LaunchArgs{});
  // A file where the data folder should be: every save fails.
  put_file(dir.path() / "config" / "Vesperine", "in the way");
  const std::string kFailed = "Couldn't save your songs and settings";
  clock->advance_seconds(21.0);
  frame_and_save(*app);
  EXPECT_EQ(count_toasts(*app, kFailed, true), 1);
  // Later failures of the same streak add nothing (the first toast has expired by then).
  for (int i = 0; i < 2; ++i) {
    clock->advance_seconds(21.0);
    frame_and_save(*app);
    EXPECT_EQ(count_toasts(*app, kFailed, true), 0);
  }
  app->on_exit();  // the save at exit belongs to the same streak
  EXPECT_EQ(count_toasts(*app, kFailed, true), 0);
  // Once saving works again a later failure is reported afresh.
  std::filesystem::remove(dir.path() / "config" / "Vesperine");
  save_now(*app);
  EXPECT_TRUE(std::filesystem::exists(saved_path()));
  std::filesystem::remove(saved_path());
  std::filesystem::remove(dir.path() / "config" / "Vesperine");
  put_file(dir.path() / "config" / "Vesperine", "in the way");
  save_now(*app);
  EXPECT_EQ(count_toasts(*app, kFailed, true), 1);
}

// Writes of the settings file that the test holds back until it releases them.
struct HeldWrites {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;                             // guarded by mutex
  int started = 0;                              // guarded by mutex
  std::vector<std::vector<std::string>> lists;  // guarded by mutex: each write's music list, in order

  std::function<bool(const Saved&)> writer(SavedFile& file) {
    return [this, &file](const Saved& saved) {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      // Never released: a UI that waited on this write would stop here for a
      // minute and then find the write already done.
      changed.wait_for(lock, std::chrono::seconds(60), [&] { return !held; });
      lists.push_back(saved.library.playlist);
      return file.write_saved(saved);
    };
  }
  void set_held(bool value) {
    std::lock_guard lock(mutex);
    held = value;
    changed.notify_all();
  }
  int started_count() {
    std::lock_guard lock(mutex);
    return started;
  }
  std::vector<std::vector<std::string>> written() {
    std::lock_guard lock(mutex);
    return lists;
  }
};

TEST_F(AppTest, SaveNowLeavesTheWritingToAJobAndTheNewestStateIsWrittenLast) {
  test::ScopedManualClock clock;  // no periodic save joins in
  HeldWrites writes;  // outlives the App, whose jobs call it
  auto app = make(LaunchArgs{});
  app->write_saved_file = writes.writer(app->saved_file);
  using Lists = std::vector<std::vector<std::string>>;

  app->library.playlist = {"one"};
  save_now(*app);
  EXPECT_EQ(writes.written(), Lists{});  // returned while its write is held
  ASSERT_TRUE(test::eventually([&] { return writes.started_count() == 1; }));
  // Saves asked for meanwhile wait for it; the newest of them is what follows.
  app->library.playlist = {"two"};
  save_now(*app);
  app->library.playlist = {"three"};
  save_now(*app);
  gui.frame(*app);
  EXPECT_EQ(writes.written(), Lists{});
  EXPECT_FALSE(std::filesystem::exists(saved_path()));

  writes.set_held(false);
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !app->save_pending.pending() && !app->save_queued;
  }));
  EXPECT_EQ(writes.written(), (Lists{{"one"}, {"three"}}));
  EXPECT_NE(test::read_file(saved_path()).find("three"), std::string::npos);

  // Quitting waits for a save under way, then writes before it returns.
  writes.set_held(true);
  app->library.playlist = {"four"};
  save_now(*app);
  ASSERT_TRUE(test::eventually([&] { return writes.started_count() == 3; }));
  app->library.playlist = {"five"};
  writes.set_held(false);
  app->on_exit();
  EXPECT_EQ(writes.written(), (Lists{{"one"}, {"three"}, {"four"}, {"five"}}));
  EXPECT_NE(test::read_file(saved_path()).find("five"), std::string::npos);
  EXPECT_EQ(count_toasts(*app, "Couldn't save", true), 0);
}

// ---- Keys ----

std::string on_air_text(const App& app, int output) {
  const LiveState live = engine_snapshot(*app.engine);
  return live.outputs[output].slide ? live.outputs[output].slide->text : "<none>";
}

TEST_F(AppTest, SlideKeysStepThroughTheListAndClearTheText) {
  auto app = make();
  set_slides(*app, "Test", {lyric("one"), lyric("two")}, std::nullopt);
  gui.keys.next = true;
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 0), "one");
  gui.keys.next = true;
  gui.frame(*app);
  gui.keys.next = true;  // stepping on from the last slide shows it again
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 1), "two");
  EXPECT_EQ(app->shown_slide, 1u);
  gui.keys.previous = true;
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 0), "one");
  gui.keys.escape = true;
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 0), "<none>");
  EXPECT_FALSE(app->shown_slide);
  gui.keys.black = true;
  gui.keys.clean = true;
  gui.frame(*app);
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_TRUE(live.outputs[0].black && live.outputs[1].black);
  EXPECT_TRUE(live.outputs[0].clean && live.outputs[1].clean);
}

// A clicker's tap (press and release) that falls between two frames still
// counts, once; two taps before a frame step twice.
TEST_F(AppTest, EveryTapBetweenFramesStepsExactlyOnce) {
  auto app = make();
  set_slides(*app, "Test", {lyric("one"), lyric("two"), lyric("three"), lyric("four")}, std::nullopt);
  const int right = ImGui::GetIO().KeyMap[ImGuiKey_RightArrow];
  auto tap = [&](int code) {
    gui.key_events.key(code, true);
    gui.key_events.key(code, false);
  };
  tap(right);
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 0), "one");
  for (int i = 0; i < 3; ++i) gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 0u);
  tap(right);
  tap(right);
  for (int i = 0; i < 8; ++i) gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 2u);
  EXPECT_FALSE(gui.key_events.pending());
  tap('B');
  for (int i = 0; i < 4; ++i) gui.frame(*app);
  EXPECT_TRUE(engine_snapshot(*app->engine).outputs[0].black);
}

// A key held down steps again only when the window system repeats it (at the
// operator's own delay and rate), never on a timer of the program's.
TEST_F(AppTest, AHeldKeyStepsAgainOnlyWhenTheWindowSystemRepeatsIt) {
  auto app = make();
  set_slides(*app, "Test", {lyric("one"), lyric("two"), lyric("three"), lyric("four"), lyric("five")}, std::nullopt);
  const int right = ImGui::GetIO().KeyMap[ImGuiKey_RightArrow];
  gui.key_events.key(right, true);
  for (int i = 0; i < 60; ++i) gui.frame(*app);  // a firm press, well past any repeat delay
  EXPECT_EQ(app->shown_slide, 0u);
  for (int i = 0; i < 3; ++i) gui.key_events.repeat(right);
  for (int i = 0; i < 6; ++i) gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 3u) << "each repeat steps once";
  gui.key_events.key(right, false);
  gui.key_events.repeat(right);  // a repeat that came after the release is stale
  for (int i = 0; i < 4; ++i) gui.frame(*app);
  EXPECT_EQ(app->shown_slide, 3u);
}

// Escape while a dropdown is open closes the dropdown and nothing else; the
// slide keys and B and C do nothing while it has the keyboard.
TEST_F(AppTest, KeysGoToAnOpenDropdownAndNotToTheOutputs) {
  auto app = make();
  app->right_tab = RightTab::Look;
  const std::string before = on_air_text(*app, 0);
  ASSERT_FALSE(before.empty());
  const std::string font = font_name(engine_snapshot(*app->engine).outputs[0].look.font);
  auto open_dropdown = [&] {
    ASSERT_TRUE(gui.click(*app, font)) << testing::PrintToString(gui.probe.labels());
    gui.frame(*app);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  };
  auto tap = [&](int code) {
    gui.key_events.key(code, true);
    gui.key_events.key(code, false);
    for (int i = 0; i < 3; ++i) gui.frame(*app);
  };
  const ImGuiIO& io = ImGui::GetIO();
  open_dropdown();
  for (int code : {io.KeyMap[ImGuiKey_RightArrow], io.KeyMap[ImGuiKey_Space], int{'B'}, int{'C'}}) tap(code);
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  tap(io.KeyMap[ImGuiKey_Escape]);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  const LiveState live = engine_snapshot(*app->engine);
  EXPECT_EQ(on_air_text(*app, 0), before);
  EXPECT_EQ(on_air_text(*app, 1), before);
  EXPECT_FALSE(live.outputs[0].black || live.outputs[0].clean);
  // With the dropdown closed, Escape takes the text off again.
  tap(io.KeyMap[ImGuiKey_Escape]);
  EXPECT_NE(on_air_text(*app, 0), before);
}

TEST_F(AppTest, KeysNeverActWhileTypingOrEditingSlides) {
  auto app = make();
  const std::string before = on_air_text(*app, 0);
  gui.keys = InputSnapshot{true, true, false, true, true, true};  // a text field has the focus
  gui.frame(*app);
  app->slide_editor = SlideEditor{};
  gui.keys.next = gui.keys.black = gui.keys.escape = true;
  gui.frame(*app);
  EXPECT_EQ(on_air_text(*app, 0), before);
  EXPECT_FALSE(engine_snapshot(*app->engine).outputs[0].black);
}

TEST_F(AppTest, EscapeClosesOneWindowAtATimeAndClosingSetupSaves) {
  auto app = make(LaunchArgs{});
  app->capture_picker_open = app->setup_open = true;
  const std::string before = on_air_text(*app, 0);
  for (int i = 0; i < 2; ++i) {
    gui.keys.escape = true;
    gui.frame(*app);
  }
  EXPECT_FALSE(app->capture_picker_open || app->setup_open);
  EXPECT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return std::filesystem::exists(saved_path());
  }));
  EXPECT_EQ(on_air_text(*app, 0), before);  // no Escape reached the slides
  // With Stream setup open and no field focused, the arrows still step the slides.
  app->setup_open = true;
  gui.keys.next = true;
  gui.frame(*app);
  EXPECT_EQ(app->shown_slide, app->selected_slide);
  EXPECT_EQ(app->shown_slide, 15u);  // John 3:16 was selected and not on air: it goes on air itself
}

// ---- Slides and media ----

TEST_F(AppTest, GotoSlideStepsFromTheShownSlideAndFirstShowsTheSelectedOne) {
  auto app = make();
  std::vector<Slide> list;
  for (int i = 0; i < 8; ++i) list.push_back(lyric("s" + std::to_string(i)));
  struct Case {
    std::optional<std::size_t> selected, shown;
    std::int32_t offset;
    const char* expected;
  };
  const Case cases[] = {
      {4, std::nullopt, 1, "s4"},              // nothing of the list on air: the selected slide itself
      {4, std::nullopt, -1, "s4"},
      {0, std::nullopt, 1, "s0"},              // a new song starts at its first verse
      {4, 2, 1, "s3"},                         // once one is on air, steps go from it
      {4, 2, -1, "s1"},
      {std::nullopt, std::nullopt, 1, "s0"},   // neither: the first slide
      {std::nullopt, std::nullopt, -1, "s0"},
      {std::nullopt, 7, 1, "s7"},              // on from the last shows it again
      {std::nullopt, 0, -1, "s0"},
  };
  for (const Case& c : cases) {
    set_slides(*app, "T", list, c.selected);
    EXPECT_EQ(app->scroll_to_selected, c.selected.has_value());
    app->shown_slide = c.shown;
    goto_slide(*app, c.offset);
    const std::string where = c.expected + std::string(" from offset ") + std::to_string(c.offset);
    EXPECT_EQ(on_air_text(*app, 0), c.expected) << where;
    EXPECT_EQ(app->shown_slide, app->selected_slide) << where;
    EXPECT_TRUE(app->scroll_to_selected) << where;
  }
  // The second step after a list came in moves on from the slide the first one showed.
  set_slides(*app, "T", list, 0);
  goto_slide(*app, 1);
  goto_slide(*app, 1);
  EXPECT_EQ(on_air_text(*app, 0), "s1");
}

TEST_F(AppTest, StreamOnlyPlaceLeavesTheScreenAloneUnlessMirrored) {
  auto app = make();
  mirror_off(*app->engine);
  app->place = 2;
  show_slide(*app, lyric("stream only"));
  EXPECT_NE(on_air_text(*app, 0), "stream only");
  EXPECT_EQ(on_air_text(*app, 1), "stream only");
  mirror_on(*app->engine);
  show_slide(*app, lyric("both"));
  EXPECT_EQ(on_air_text(*app, 0), "both");
}

TEST_F(AppTest, DroppedFilesJoinTheMediaListOnce) {
  auto app = make();
  const std::size_t before = app->library.media.size();
  gui.dropped = {"/clips/a.MP4", "/notes/b.txt", "/clips/a.MP4", ""};
  gui.frame(*app);
  ASSERT_EQ(app->library.media.size(), before + 1);
  EXPECT_EQ(app->library.media.back().kind, MediaKind::Video);
  EXPECT_EQ(app->library_tab, LibraryTab::Media);
  EXPECT_EQ(count_toasts(*app, "Added 1 file to Media", false), 1);
  add_media_files(*app, {"/notes/b.txt", "/clips/a.MP4"});
  EXPECT_EQ(app->toasts.size(), 1u);
}

// ---- Bible passages ----

std::string on_air_label(const App& app) {
  const LiveState live = engine_snapshot(*app.engine);
  return live.outputs[0].slide ? live.outputs[0].slide->label : "<none>";
}

TEST_F(AppTest, ShowPassageShowsTheSelectedSlideAndRemembersThePassage) {
  auto app = make();
  app->settings.translation = "WEB";
  app->settings.verses_per_slide = 1;
  app->recent_passages = {"Ps 23", "John 3:16", "Gen 1"};
  show_passage(*app, 42, 3, 16, std::nullopt, true);
  EXPECT_EQ(app->slides_title, "John 3 · WEB");
  EXPECT_EQ(app->slides.size(), 36u);
  EXPECT_EQ(app->selected_slide, 15u);
  EXPECT_EQ(app->shown_slide, 15u);
  EXPECT_TRUE(app->scroll_to_selected);
  EXPECT_EQ(on_air_label(*app), "Verse 16");
  EXPECT_EQ(app->recent_passages, (std::vector<std::string>{"John 3:16", "Ps 23", "Gen 1"}));
  EXPECT_EQ(app->bible_book, 42);
  EXPECT_EQ(app->bible_chapter, 3);
  EXPECT_TRUE(app->toasts.empty());
}

TEST_F(AppTest, ShowPassageOfARangeOrAVerseBeyondTheChapter) {
  struct Case {
    std::optional<std::uint16_t> verse, end_verse;
    const char* on_air;
    std::size_t shown;
    const char* recent;
  };
  const Case cases[] = {
      {16, 18, "16–18 together", 0, "John 3:16-18"},
      {40, std::nullopt, "Verse 1", 0, "John 3:40"},  // the first slide
  };
  for (const Case& c : cases) {
    auto app = make();
    app->recent_passages.clear();
    show_passage(*app, 42, 3, c.verse, c.end_verse, true);
    EXPECT_EQ(on_air_label(*app), c.on_air);
    EXPECT_EQ(app->shown_slide, c.shown);
    EXPECT_EQ(app->recent_passages, std::vector<std::string>{c.recent});
  }
}

TEST_F(AppTest, ShowPassageWithoutShowOnlyRebuildsTheList) {
  auto app = make();
  app->recent_passages.clear();
  const std::string before = on_air_text(*app, 0);
  show_passage(*app, 42, 3, 16, std::nullopt, false);  // the start-up call
  EXPECT_EQ(app->slides.size(), 36u);
  EXPECT_EQ(app->selected_slide, 15u);
  EXPECT_FALSE(app->shown_slide.has_value());
  EXPECT_EQ(on_air_text(*app, 0), before);
  EXPECT_TRUE(app->recent_passages.empty());
}

TEST_F(AppTest, ShowPassageOfAnEmptyChapterOnlyMovesThePosition) {
  auto app = make();
  app->recent_passages.clear();
  show_passage(*app, 42, 3, 16, std::nullopt, true);
  show_passage(*app, 64, 2, std::nullopt, std::nullopt, true);
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{"Jude 2 isn't in this Bible"});
  EXPECT_TRUE(app->toasts.at(0).error);
  EXPECT_EQ(app->slides_title, "John 3 · WEB");
  EXPECT_EQ(on_air_label(*app), "Verse 16");
  EXPECT_EQ(app->recent_passages.size(), 1u);
  EXPECT_EQ(app->bible_book, 64);
  EXPECT_EQ(app->bible_chapter, 2);

  // With no Bible at all there is nothing to show either.
  app->bibles.clear();
  show_passage(*app, 42, 3, 16, std::nullopt, true);
  EXPECT_EQ(app->toasts.size(), 2u);
  EXPECT_EQ(app->slides_title, "John 3 · WEB");
  EXPECT_EQ(on_air_label(*app), "Verse 16");
}

// ---- Pictures, previews and the capture run ----

TEST_F(AppTest, FirstFrameUploadsBothOutputTexturesAndLaterOnlyNewPictures) {
  auto app = make();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (engine_frames(*app->engine).counter == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gui.frame(*app);
  ASSERT_TRUE(gui.textures.count("screen") && gui.textures.count("stream"));
  EXPECT_EQ(gui.textures["screen"].width, 1280u);
  EXPECT_EQ(app->textures[0], gui.textures["screen"].id);
  EXPECT_GT(gui.repaint_signals(), 0);  // the compositor asked for a repaint after its render
  const int uploads = gui.textures["screen"].uploads;
  app->shown_publish_count = engine_frames(*app->engine).counter;  // nothing new since
  app->engine->preview_keys.clear();
  // Same counter, texture there: no upload. A publish may sneak in before the
  // frame looks (then the frame takes it and one more upload is right) or after
  // (then it is the next frame's); what the frame took says which.
  const std::uint64_t counter = app->shown_publish_count;
  gui.frame(*app);
  EXPECT_EQ(gui.textures["screen"].uploads, uploads + (app->shown_publish_count != counter ? 1 : 0));
}

TEST_F(AppTest, SourcesViewAsksForPreviewsExceptInACaptureRun) {
  LaunchArgs args = test::fresh_args();
  args.sources = true;
  auto app = make(args);
  app->strip_sources = {{"cam1|Camera", "Camera", 0}, {kWholeDesktopId, "Whole desktop", 1}};
  app->selected_source = Background::video("/clips/intro.mp4");
  gui.frame(*app);
  {
    std::lock_guard lock(app->engine->preview_keys_mutex);
    EXPECT_EQ(app->engine->preview_keys, (std::set<std::string>{"c:cam1|Camera", std::string("c:") + kWholeDesktopId,
                                                                 "v:10:/clips/intro.mp4"}));
  }
  EXPECT_EQ(gui.repaint_ms, kPreviewRepaintMs);  // tiles look for new pictures 10 times a second
  app->sources_view_open = false;
  gui.frame(*app);
  std::lock_guard lock(app->engine->preview_keys_mutex);
  EXPECT_TRUE(app->engine->preview_keys.empty());
}

TEST_F(AppTest, CaptureRunAsksForThePictureAtFrameOneHundredTwentyOnceAndWritesItOpaque) {
  LaunchArgs args;
  args.screenshot = dir.path() / "shots" / "main.png";
  args.sources = true;
  auto app = make(args);
  app->strip_sources = {{"cam1|Camera", "Camera", 0}};
  for (int i = 0; i < 119; ++i) gui.frame(*app);
  EXPECT_EQ(gui.picture_requests, 0);
  EXPECT_EQ(gui.repaint_ms, 0);
  {
    std::lock_guard lock(app->engine->preview_keys_mutex);
    EXPECT_TRUE(app->engine->preview_keys.empty());
  }
  gui.picture.pixels[3] = 7;  // a transparent corner must come out opaque
  gui.frame(*app);
  EXPECT_EQ(gui.picture_requests, 1);
  gui.frame(*app);
  EXPECT_EQ(gui.picture_requests, 1);
  EXPECT_TRUE(gui.closed);
  const std::string png = test::read_file(*args.screenshot);
  ASSERT_FALSE(png.empty());
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[3], 255);
  stbi_image_free(px);
  app->on_exit();
  EXPECT_FALSE(std::filesystem::exists(saved_path()));
}

// ---- Reports from the sound engine and the jobs ----

void report_music(App& app, double seconds) {
  std::lock_guard lock(app.engine->sound->finished_mutex);
  app.engine->sound->finished.push_back(FinishedTrack{"music", seconds});
}

TEST_F(AppTest, MusicThatKeepsEndingEarlyStopsWithOneToast) {
  auto app = make();
  app->library.playlist = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
  play_music_track(*app, 5);  // wraps round the list
  EXPECT_EQ(app->music_index, 2u);
  EXPECT_EQ(count_toasts(*app, "Music needs FFmpeg to play. Open Stream setup to add it.", true), 1);
  report_music(*app, 0.9);
  gui.frame(*app);
  EXPECT_EQ(app->music_index, 0u);
  report_music(*app, 1.0);  // a track that played a whole second resets the count
  report_music(*app, 0.2);
  report_music(*app, 0.2);
  {
    std::lock_guard lock(app->engine->sound->finished_mutex);
    app->engine->sound->finished.push_back(FinishedTrack{"media:v:00:/x.mp4", 0.1});
  }
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app, kMusicFailedText, true), 0);
  report_music(*app, 0.2);
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app, kMusicFailedText, true), 1);
  EXPECT_EQ(app->music_failures, 0u);

  app->library.playlist.clear();  // with an empty list the first early end gives the toast
  report_music(*app, 0.3);
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app, kMusicFailedText, true), 2);
}

TEST_F(AppTest, CameraListsGiveTheRightToasts) {
  auto app = make();
  auto deliver = [&](std::vector<SourceChoice> list) {
    app->camera_list_pending = app->jobs.run<std::vector<SourceChoice>>(
        "camera-list", [list] { return list; },
        [](App& a, JobResult<std::vector<SourceChoice>> r) { apply_camera_list(a, r.value.value_or(std::vector<SourceChoice>{})); });
    ASSERT_TRUE(test::eventually([&] {
      gui.frame(*app);
      return !app->camera_list_pending.pending();
    }));
  };
  const SourceChoice desk{kWholeDesktopId, "Whole desktop", 1};
  const SourceChoice a{"a|A", "A", 0}, b{"b|B", "B", 0}, c{"c|C", "C", 0};
  app->added_sources = {{"screen:1|Display 1", "Display 1", 1}};
  deliver({a, desk});  // the very first list, not asked for: nothing said
  EXPECT_TRUE(app->toasts.empty());
  EXPECT_TRUE(app->cameras_listed);
  ASSERT_EQ(app->strip_sources.size(), 3u);
  EXPECT_EQ(app->strip_sources[2].id, "screen:1|Display 1");  // added screens stay, after the list
  deliver({a, b, c, desk});
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{"Camera connected: B, C"});
  deliver({a, b, c, desk});  // the same list again: nothing new
  EXPECT_EQ(app->toasts.size(), 1u);
  app->probe_asked = true;
  deliver({a, b, desk});
  EXPECT_EQ(app->toasts.back().text, "Found 2 cameras");
  app->probe_asked = true;
  deliver({desk});
  EXPECT_TRUE(app->toasts.back().error);
  EXPECT_EQ(app->toasts.back().text.rfind("No cameras found.", 0), 0u);
  // Waiting for a list keeps the window repainting.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  app->camera_list_pending = app->jobs.run<std::vector<SourceChoice>>(
      "camera-list", [released] { released.wait(); return std::vector<SourceChoice>{}; },
      [](App&, JobResult<std::vector<SourceChoice>>) {});
  gui.frame(*app);
  // (The top bar's sound meters ask for their own, sooner repaint.)
  EXPECT_THAT(gui.repaint_requests, ::testing::Contains(150));
  release.set_value();
}

TEST_F(AppTest, DeviceListsArriveThroughTheJobs) {
  auto app = make();
  // The start's own jobs (the recordings folder's leftovers) first.
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return app->jobs.pending() == 0;
  }));
  AudioDeviceLists lists;
  for (int i = 0; i < 70; ++i) lists.inputs.push_back("mic " + std::to_string(i));
  lists.outputs = {"Speakers"};
  app->audio_devices_pending = app->jobs.run<AudioDeviceLists>(
      "audio-device-list", [lists] { return lists; },
      [](App& a, JobResult<AudioDeviceLists> r) {
        const AudioDeviceLists got = r.value.value_or(AudioDeviceLists{});
        a.microphone_names = got.inputs;
        a.speaker_names = got.outputs;
      });
  // While one listing is pending, asking again starts no second one.
  const JobHandle first = app->audio_devices_pending;
  spawn_audio_device_refresh(*app);
  EXPECT_EQ(app->jobs.pending(), 1u);
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !app->audio_devices_pending.pending();
  }));
  EXPECT_FALSE(first.pending());
  // The per-frame update keeps only the first 64 microphone names.
  EXPECT_EQ(app->microphone_names.size(), 64u);
  EXPECT_EQ(app->speaker_names, std::vector<std::string>{"Speakers"});
  start_mic(*app);
  EXPECT_TRUE(app->microphone_applied);
}

TEST_F(AppTest, LookingForFfmpegAgainReachesTheEngine) {
  AppEnv env = quiet_env(dir.path());
  std::optional<FfmpegInfo> found;
  std::string asked;
  env.find_ffmpeg = [&](std::string_view configured) {
    asked = configured;
    return found;
  };
  App app(gui, test::fresh_args(), env);
  EXPECT_FALSE(app.engine->ffmpeg_path->get());
  found = FfmpegInfo{"/opt/ffmpeg/bin/ffmpeg", "ffmpeg version 5.1", {"libx264"}, true};
  app.settings.ffmpeg_path = "  /opt/ffmpeg/bin/ffmpeg ";
  auto looked = [&] {
    refresh_ffmpeg(app);
    EXPECT_TRUE(app.ffmpeg_pending.pending());
    EXPECT_TRUE(test::eventually([&] {
      gui.frame(app);
      return !app.ffmpeg_pending.pending();
    }));
  };
  looked();
  EXPECT_EQ(asked, "  /opt/ffmpeg/bin/ffmpeg ");
  EXPECT_EQ(app.ffmpeg, found);
  EXPECT_EQ(app.engine->ffmpeg_path->get(), std::filesystem::path("/opt/ffmpeg/bin/ffmpeg"));
  found.reset();
  looked();
  EXPECT_FALSE(app.ffmpeg);
  EXPECT_FALSE(app.engine->ffmpeg_path->get());
}

// The search at start-up runs behind the first frames: they say FFmpeg is being
// looked for, and what needs it asks for a moment instead of sending the operator
// to set it up. The stand-in FFmpeg answers only when the test lets it.
TEST_F(AppTest, TheFirstFramesComeBeforeTheFfmpegSearchEnds) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in FFmpeg that waits for the test does not answer under wine yet";
#endif
  const std::filesystem::path answer = dir.path() / "answer";
  const std::filesystem::path ffmpeg = test::stand_in_program(
      dir.path(), "ffmpeg", "when -version wait-for " + answer.string() + "\nwhen -version out ffmpeg version 9.9-test\\n\n");
  AppEnv env = quiet_env(dir.path());
  env.find_ffmpeg_in_background = true;
  env.find_ffmpeg = [ffmpeg](std::string_view) {
    // A long time-out: only the test's answer ends this search.
    return find_ffmpeg_among(ffmpeg.string(), {}, [](const std::filesystem::path& p) { return probe_ffmpeg(p, 600'000); });
  };
  App app(gui, test::fresh_args(), env);
  for (int i = 0; i < 3; ++i) gui.frame(app);
  EXPECT_TRUE(app.ffmpeg_pending.pending());
  EXPECT_NE(gui.probe.find(kFfmpegSearchingText), nullptr);
  EXPECT_EQ(gui.probe.find(kFfmpegMissingText), nullptr);
  go_live(app);
  start_recording(app);
  EXPECT_EQ(count_toasts(app, kStillLookingForFfmpegText, false), 2);
  EXPECT_FALSE(app.setup_open);
  EXPECT_FALSE(app.live_session);

  test::write_file(answer, "");
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(app);
    return !app.ffmpeg_pending.pending();
  }));
  ASSERT_TRUE(app.ffmpeg);
  EXPECT_EQ(app.ffmpeg->version, "ffmpeg version 9.9-test");
  EXPECT_EQ(app.engine->ffmpeg_path->get(), ffmpeg);
  gui.frame(app);
  EXPECT_EQ(gui.probe.find(kFfmpegSearchingText), nullptr);
}

// ---- Sessions ----

TEST_F(AppTest, ALostDestinationGivesOneToastSayingWhy) {
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Live, "", {"Main", "Backup", "Church"});
  live->feed->timeline.output_moved(Nanoseconds(1), true);  // under way: FFmpeg has put out its first pictures
  app->live_session = live;
  live->status->value.lost = {1};
  gui.frame(*app);
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app, "Lost the stream to Backup. The other destinations are still live.", true), 1);
  // One whose server's certificate was refused says so in plain words.
  live->status->value.lost = {1, 0};
  live->status->value.unverified = {0};
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app,
                         "Lost the stream to Main: its server's certificate could not be verified. The other "
                         "destinations are still live.",
                         true),
            1);
  EXPECT_EQ(app->live_session, live) << "the others are still live";

  // The last one goes too: nothing is "still live", and when FFmpeg ends the
  // stop names the destination that stopped, in plain words.
  const std::string ffmpegs = "rtmp://church.example/live/\u2022\u2022\u2022\u2022: Connection reset by peer";
  live->status->value.lost = {1, 0, 2};
  gui.frame(*app);
  EXPECT_EQ(count_toasts(*app, "Lost the stream to Church. The other destinations are still live.", true), 0);
  live->status->value.log.push_back(ffmpegs);
  live->status->value.phase = StreamPhase::Failed;
  live->status->value.reason = ffmpegs;
  gui.frame(*app);
  EXPECT_FALSE(app->live_session);
  EXPECT_EQ(count_toasts(*app,
                         "The live stream stopped: Church stopped taking it. Check its server address and stream key "
                         "in Stream setup, and the internet connection (FFmpeg's own words are under \"Live encoder "
                         "messages\")",
                         true),
            1)
      << testing::PrintToString(test::toast_texts(*app));
}

// GO LIVE with no destination ready says what is wrong with one that only
// needs its address mended, rather than to add a destination.
TEST(NoDestinationReadyText, SaysWhatIsWrongWithTheAddress) {
  const Destination off{"custom", "Old", "http://x/live", "k", false};
  const Destination no_key{"custom", "Spare", "rtmp://rtmp://x/live", " ", true};
  const Destination twice{"custom", "Church RTMP", "rtmp://rtmp://a.example/live", "k", true};
  const Destination web{"custom", "Web", "http://a.example/live", "k", true};
  EXPECT_EQ(no_destination_ready_text({}), "Add a destination and paste its stream key first.");
  EXPECT_EQ(no_destination_ready_text({off, no_key}), "Add a destination and paste its stream key first.");
  EXPECT_EQ(no_destination_ready_text({off, twice}),
            "The server address starts with rtmp:// twice: keep only one (Church RTMP).");
  EXPECT_EQ(no_destination_ready_text({web}),
            "The server address should start with rtmp://, rtmps:// or srt:// (Web).");
  // One switched on with its key, and only the server in the way: never "add a destination".
  const struct {
    Destination d;
    const char* text;
  } mended[] = {
      {{"kick", "Kick", "  ", "k", true}, "The server address is empty: paste it in Stream setup (Kick)."},
      {{"custom", "Bare", "a.example/live", "k", true},
       "The server address should start with rtmp://, rtmps:// or srt:// (Bare)."},
      {{"custom", "Pasted", "rtmp://old.example/livertmp://new.example/live2", "k", true},
       "The server address holds two addresses: keep only one (Pasted)."},
      {{"youtube", "Keyed", "rtmp://a.rtmp.youtube.com/live2/Secret-9", " Secret-9", true},
       "The server address already ends with the stream key: take it off the address (Keyed)."},
  };
  for (const auto& c : mended) {
    ASSERT_TRUE(collect_live_destinations(std::vector<Destination>{c.d}).empty()) << c.d.name;
    EXPECT_EQ(no_destination_ready_text({off, c.d}), c.text);
  }
}

// A live stream that stops names the destinations that stopped taking it; a
// reason of the program's own, or a refused certificate, stands as it is, and
// one that came before FFmpeg's first output is a stream that never started.
TEST(LiveStoppedText, NamesTheDestinationsThatStopped) {
  StreamStatus failed;
  failed.phase = StreamPhase::Failed;
  failed.log = {"av_interleaved_write_frame(): Connection reset by peer"};
  EXPECT_EQ(live_stopped_text(failed, failed.log.back(), {"YouTube", "Custom (RTMP)"}, true, "libx264"),
            "The live stream stopped: YouTube and Custom (RTMP) stopped taking it. Check their server addresses and "
            "stream keys in Stream setup, and the internet connection (FFmpeg's own words are under \"Live encoder "
            "messages\")");
  StreamStatus ended;
  ended.phase = StreamPhase::Ended;
  const struct {
    const StreamStatus& status;
    std::string reason;
    std::string under_way;  // said once the stream was under way
    std::string at_start;   // said of a stream that never started
  } cases[] = {
      {failed, "The encoder did not open its sound input",
       "The live stream stopped: The encoder did not open its sound input",
       "The live stream could not start: the encoder did not open its sound input"},
      {failed, kCertificateFailureReason, std::string("The live stream stopped: ") + kCertificateFailureReason,
       "The live stream could not start: the server's certificate could not be verified, so the stream key was not "
       "sent"},
      {failed, "FFmpeg was ended by another program or the system",
       "The live stream stopped: FFmpeg was ended by another program or the system",
       "The live stream could not start: FFmpeg was ended by another program or the system"},
      {ended, "the encoder closed", "The live stream stopped: the encoder closed",
       "The live stream could not start: the encoder closed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(live_stopped_text(c.status, c.reason, {"YouTube"}, true, "libx264"), c.under_way);
    EXPECT_EQ(live_stopped_text(c.status, c.reason, {"YouTube"}, false, "libx264"), c.at_start);
  }
}

// A stream that failed before FFmpeg's first output never started: it says
// so, with what went wrong in plain words where FFmpeg's lines (as 5.1 and 7.1
// print them, keys masked) tell it. Its encoder or an input that could not be
// opened is never the destination's; a server's refusal is the key's only
// when the server says so, and its own words are given. Once under way, the
// same lines are a destination that stopped taking it.
TEST(LiveStoppedText, AStreamThatNeverStartedSaysWhatWentWrong) {
  const std::string own_words = " (FFmpeg's own words are under \"Live encoder messages\")";
  const std::string address = ". Check its server address in Stream setup, and the internet connection" + own_words;
  const std::vector<std::string> refused_51 = {
      "[tcp @ 0x55d5b37e2680] Connection to tcp://127.0.0.1:1?tcp_nodelay=0 failed: Connection refused",
      "[rtmp @ 0x55d5b37e5dc0] Cannot open connection tcp://127.0.0.1:1?tcp_nodelay=0",
      "rtmp://127.0.0.1:1/live/••••: Connection refused"};
  const std::vector<std::string> refused_71 = {
      "[tcp @ 0x55558efa8e00] Connection to tcp://127.0.0.1:1?tcp_nodelay=0 failed: Connection refused",
      "[rtmp @ 0x55558efa8d40] Cannot open connection tcp://127.0.0.1:1?tcp_nodelay=0",
      "[out#0/flv @ 0x55558efa1540] Error opening output rtmp://127.0.0.1:1/live/••••: Connection refused",
      "Error opening output file rtmp://127.0.0.1:1/live/••••.",
      "Error opening output files: Connection refused"};
  const std::vector<std::string> key_51 = {"[rtmp @ 0x5555d974adc0] Server error: Invalid stream key",
                                           "rtmp://127.0.0.1:19494/live/••••: Operation not permitted"};
  const std::vector<std::string> key_71 = {
      "[rtmp @ 0x555587c91d40] Server error: Invalid stream key",
      "[out#0/flv @ 0x555587c8a540] Error opening output rtmp://127.0.0.1:19520/live/••••: Operation not permitted",
      "Error opening output file rtmp://127.0.0.1:19520/live/••••.",
      "Error opening output files: Operation not permitted"};
  // A stream already publishing with that key: the publish refused, for another reason.
  const std::vector<std::string> publishing_51 = {"[rtmp @ 0x559bb8d35bc0] Server error: Already publishing",
                                                  "rtmp://127.0.0.1:19361/live/••••: Operation not permitted"};
  const std::vector<std::string> publishing_71 = {
      "[rtmp @ 0x5555922e3b80] Server error: Already publishing",
      "[out#0/flv @ 0x5555922dc240] Error opening output rtmp://127.0.0.1:19361/live/••••: Operation not permitted",
      "Error opening output file rtmp://127.0.0.1:19361/live/••••.",
      "Error opening output files: Operation not permitted"};
  // An application the server does not serve: the connection itself rejected.
  const std::vector<std::string> rejected_51 = {
      "[rtmp @ 0x55eace138bc0] Unknown connect error (unsupported authentication method?)",
      "[rtmp @ 0x55eace138bc0] Server error: Connection rejected: application not served",
      "rtmp://127.0.0.1:19361/live/••••: Unknown error occurred"};
  const std::vector<std::string> rejected_71 = {
      "[rtmp @ 0x55557931eb80] Unknown connect error (unsupported authentication method?)",
      "[rtmp @ 0x55557931eb80] Server error: Connection rejected: application not served",
      "[out#0/flv @ 0x555579317240] Error opening output rtmp://127.0.0.1:19361/live/••••: Unknown error occurred",
      "Error opening output file rtmp://127.0.0.1:19361/live/••••.",
      "Error opening output files: Unknown error occurred"};
  const std::vector<std::string> auth_71 = {
      "[rtmp @ 0x1] Server error: [ AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ]",
      "[out#0/flv @ 0x2] Error opening output rtmp://a.example/live/••••: Unknown error occurred"};
  const std::vector<std::string> not_found = {
      "[tcp @ 0x5581] Failed to resolve hostname live.exampel.com: Name or service not known",
      "[rtmp @ 0x5582] Cannot open connection tcp://live.exampel.com:1935?tcp_nodelay=0",
      "rtmp://live.exampel.com/app/••••: Input/output error"};
  const std::vector<std::string> timed_out = {
      "[tcp @ 0x5581] Connection to tcp://10.1.2.3:1935?tcp_nodelay=0 failed: Connection timed out",
      "rtmp://10.1.2.3/live/••••: Connection timed out"};
  // A server that hangs up says nothing of why; a refused optional call is a
  // warning that ends nothing.
  const std::vector<std::string> hung_up = {
      "[out#0/flv @ 0x5555616ff540] Error opening output rtmp://127.0.0.1:19532/live/••••: Input/output error",
      "Error opening output file rtmp://127.0.0.1:19532/live/••••.",
      "Error opening output files: Input/output error"};
  std::vector<std::string> warned_then_refused = {"[rtmp @ 0x1] Server error: Call to releaseStream failed"};
  warned_then_refused.insert(warned_then_refused.end(), refused_51.begin(), refused_51.end());
  std::vector<std::string> warned_then_publishing = {"[rtmp @ 0x1] Server error: Call to releaseStream failed"};
  warned_then_publishing.insert(warned_then_publishing.end(), publishing_51.begin(), publishing_51.end());
  const std::vector<std::string> two_kinds = {
      "[tee @ 0x2] Slave '[f=flv:onfail=ignore]rtmp://a.example/live/••••': error opening: Connection refused",
      "[tee @ 0x2] Slave muxer #0 failed: Connection refused, continuing with 1/2 slaves.",
      "[rtmp @ 0x3] Server error: Invalid stream key",
      "[tee @ 0x2] Slave '[f=flv:onfail=ignore]rtmp://b.example/live/••••': error opening: Operation not permitted",
      "[tee @ 0x2] All tee outputs failed.", "Conversion failed!"};
  const std::vector<std::string> two_words = {
      "[rtmp @ 0x3] Server error: Invalid stream key",
      "[tee @ 0x2] Slave '[f=flv:onfail=ignore]rtmp://a.example/live/••••': error opening: Operation not permitted",
      "[tee @ 0x2] Slave muxer #0 failed: Operation not permitted, continuing with 1/2 slaves.",
      "[rtmp @ 0x4] Server error: Already publishing",
      "[tee @ 0x2] Slave '[f=flv:onfail=ignore]rtmp://b.example/live/••••': error opening: Operation not permitted",
      "[tee @ 0x2] All tee outputs failed.", "Conversion failed!"};
  // Words from outside: cut short, and no control character reaches a toast.
  const std::vector<std::string> long_words = {
      "[rtmp @ 0x1] Server error: Refused\tbecause " + std::string(200, 'x'),
      "rtmp://127.0.0.1:19361/live/••••: Operation not permitted"};
  // A publish refused with these words, as 5.1 prints it.
  const auto refused_saying = [](const std::string& words) {
    return std::vector<std::string>{"[rtmp @ 0x5555d974adc0] Server error: " + words,
                                    "rtmp://127.0.0.1:19494/live/••••: Operation not permitted"};
  };
  // Nor does a character that reorders, hides or breaks the words (a line or
  // paragraph break, a direction override or isolate, a zero-width one), nor an
  // ill-formed byte; the cut falls between characters.
  const std::vector<std::string> steering_words = refused_saying(
      "Stream \u202Eyek\u202C \u2066x\u2069 one\u2028two\u2029three\u0085four \u200Bz\u200Fz\u00ADz\uFEFFz\u061Cz"
      "\u2067\u202A\u202D\u200E \xFF\xC3( \x7F\x9B");
  // "Refused", a bad byte (said as U+FFFD, three bytes) and 60 two-byte letters: the 56th would pass 120 bytes.
  std::string wide_words;
  for (int i = 0; i < 60; ++i) wide_words += "\u00E9";
  const std::vector<std::string> cut_wide = refused_saying("Refused\xFF" + wide_words);
  // The sound's encoder (aac, the second output stream) that would not open:
  // never the encoder chosen for the pictures.
  const std::vector<std::string> aac_51 = {
      "[aac @ 0x56025acc13c0] Bitrate 1 is extremely low, maybe you mean 1k",
      "Error initializing output stream 0:1 -- Error while opening encoder for output stream #0:1 - maybe incorrect "
      "parameters such as bit_rate, rate, width or height"};
  const std::vector<std::string> aac_71 = {
      "[aac @ 0x555556980b80] Bitrate 1 is extremely low, maybe you mean 1k",
      "[aost#0:1/aac @ 0x555556980740] Error while opening encoder - maybe incorrect parameters such as bit_rate, "
      "rate, width or height.",
      "[af#0:1 @ 0x5555569814c0] Error sending frames to consumers: Invalid argument",
      "[af#0:1 @ 0x5555569814c0] Task finished with error code: -22 (Invalid argument)",
      "[af#0:1 @ 0x5555569814c0] Terminating thread with return code -22 (Invalid argument)",
      "[aost#0:1/aac @ 0x555556980740] Could not open encoder before EOF",
      "[aost#0:1/aac @ 0x555556980740] Task finished with error code: -22 (Invalid argument)",
      "[aost#0:1/aac @ 0x555556980740] Terminating thread with return code -22 (Invalid argument)",
      "[out#0/flv @ 0x55555697c7c0] Nothing was written into output file, because at least one of its streams "
      "received no packets."};
  // An FFmpeg built without aac: 5.1 names only the encoder, 7.1 the sound's stream too.
  const std::vector<std::string> no_aac_51 = {"Unknown encoder 'aac'"};
  const std::vector<std::string> no_aac_71 = {"[aost#0:1 @ 0x55556c560280] Unknown encoder 'aac'",
                                              "[aost#0:1 @ 0x55556c560280] Error selecting an encoder",
                                              "Error opening output file rtmp://127.0.0.1:1/live/••••.",
                                              "Error opening output files: Encoder not found"};
  // The encoder: h264_nvenc on a computer without the card (the receiver took
  // the connection first), and one this FFmpeg does not have at all.
  const std::vector<std::string> nvenc_51 = {
      "[h264_nvenc @ 0x561289bb0880] Cannot load libcuda.so.1",
      "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe incorrect "
      "parameters such as bit_rate, rate, width or height"};
  const std::vector<std::string> nvenc_71 = {
      "[h264_nvenc @ 0x555558fbfec0] Cannot load libcuda.so.1",
      "[vost#0:0/h264_nvenc @ 0x555558fc7b40] Error while opening encoder - maybe incorrect parameters such as "
      "bit_rate, rate, width or height.",
      "[vf#0:0 @ 0x555558fe2d00] Error sending frames to consumers: Operation not permitted",
      "[vf#0:0 @ 0x555558fe2d00] Task finished with error code: -1 (Operation not permitted)",
      "[vf#0:0 @ 0x555558fe2d00] Terminating thread with return code -1 (Operation not permitted)",
      "[vost#0:0/h264_nvenc @ 0x555558fc7b40] Could not open encoder before EOF",
      "[vost#0:0/h264_nvenc @ 0x555558fc7b40] Task finished with error code: -22 (Invalid argument)",
      "[vost#0:0/h264_nvenc @ 0x555558fc7b40] Terminating thread with return code -22 (Invalid argument)",
      "[out#0/flv @ 0x555558fc7280] Nothing was written into output file, because at least one of its streams "
      "received no packets."};
  const std::vector<std::string> unknown_51 = {"Unknown encoder 'h264_foo'"};
  const std::vector<std::string> unknown_71 = {"[vost#0:0 @ 0x555589c0c880] Unknown encoder 'h264_foo'",
                                               "[vost#0:0 @ 0x555589c0c880] Error selecting an encoder",
                                               "Error opening output file rtmp://127.0.0.1:1/live/••••.",
                                               "Error opening output files: Encoder not found"};
  // The inputs: the sound connection refused ("Connection refused", as a
  // destination's), and pictures FFmpeg cannot read.
  const std::vector<std::string> sound_51 = {
      "[tcp @ 0x5578dfc947c0] Connection to tcp://127.0.0.1:1?recv_buffer_size=65536 failed: Connection refused",
      "tcp://127.0.0.1:1?recv_buffer_size=65536: Connection refused"};
  const std::vector<std::string> sound_71 = {
      "[tcp @ 0x555565d5ed80] Connection to tcp://127.0.0.1:1?recv_buffer_size=65536 failed: Connection refused",
      "[in#0 @ 0x555565d5e180] Error opening input: Connection refused",
      "Error opening input file tcp://127.0.0.1:1?recv_buffer_size=65536.",
      "Error opening input files: Connection refused"};
  const std::vector<std::string> pictures_51 = {"[matroska,webm @ 0x56043fb93580] File ended prematurely",
                                                "[matroska,webm @ 0x56043fb93580] EBML header parsing failed",
                                                "pipe:0: Invalid data found when processing input"};
  const std::vector<std::string> pictures_71 = {
      "[matroska,webm @ 0x55555a9f11c0] File ended prematurely",
      "[matroska,webm @ 0x55555a9f11c0] EBML header parsing failed",
      "[in#1 @ 0x55555a9efd40] Error opening input: Invalid data found when processing input",
      "Error opening input file pipe:0.", "Error opening input files: Invalid data found when processing input"};

  const std::string refused =
      "The live stream could not start: the server of Custom (RTMP) refused the connection" + address;
  const std::string key =
      "The live stream could not start: the server of Custom (RTMP) refused the stream key, saying \"Invalid stream "
      "key\". Paste its stream key again in Stream setup, and check its server address" + own_words;
  const std::string publishing =
      "The live stream could not start: the server of Custom (RTMP) refused the stream, saying \"Already "
      "publishing\". Check its server address and stream key in Stream setup" + own_words;
  const std::string rejected =
      "The live stream could not start: the server of Custom (RTMP) refused the stream, saying \"Connection "
      "rejected: application not served\". Check its server address and stream key in Stream setup" + own_words;
  const std::string quality = " in Stream setup, under \"Quality & FFmpeg\"" + own_words;
  const std::string nvenc = "The live stream could not start: the encoder \"NVIDIA graphics card\" could not be "
                            "opened on this computer. Choose another encoder" + quality;
  const std::string unknown = "The live stream could not start: the encoder \"h264_foo\" could not be opened on "
                              "this computer. Choose another encoder" + quality;
  const std::string aac = "The live stream could not start: FFmpeg could not open its sound encoder \"aac\". Choose "
                          "another FFmpeg" + quality;
  // A refusal in the server's words that are not of the key, and one that is.
  const auto stream_refused = [&](const std::string& said) {
    return "The live stream could not start: the server of Church refused the stream, saying \"" + said +
           "\". Check its server address and stream key in Stream setup" + own_words;
  };
  const auto key_refused = [&](const std::string& said) {
    return "The live stream could not start: the server of Church refused the stream key, saying \"" + said +
           "\". Paste its stream key again in Stream setup, and check its server address" + own_words;
  };
  const std::string sound = "The live stream could not start: FFmpeg could not open the sound Vesperine sends it. "
                            "Try again, or choose another FFmpeg" + quality;
  const std::string pictures = "The live stream could not start: FFmpeg could not open the pictures Vesperine sends "
                               "it. Try again, or choose another FFmpeg" + quality;
  const struct {
    const char* what;
    std::vector<std::string> log;
    std::vector<std::string> stopped;
    std::string text;
    std::string encoder = "h264_nvenc";
  } cases[] = {
      {"refused, 5.1", refused_51, {"Custom (RTMP)"}, refused},
      {"refused, 7.1", refused_71, {"Custom (RTMP)"}, refused},
      {"key refused, 5.1", key_51, {"Custom (RTMP)"}, key},
      {"key refused, 7.1", key_71, {"Custom (RTMP)"}, key},
      {"already publishing, 5.1", publishing_51, {"Custom (RTMP)"}, publishing},
      {"already publishing, 7.1", publishing_71, {"Custom (RTMP)"}, publishing},
      {"application not served, 5.1", rejected_51, {"Custom (RTMP)"}, rejected},
      {"application not served, 7.1", rejected_71, {"Custom (RTMP)"}, rejected},
      {"connection refused for want of its key", auth_71, {"Custom (RTMP)"},
       "The live stream could not start: the server of Custom (RTMP) refused the stream key, saying \"[ "
       "AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ]\". Paste its stream key again in Stream setup, "
       "and check its server address" + own_words},
      {"not found", not_found, {"Church"},
       "The live stream could not start: the server of Church was not found" + address},
      {"no answer", timed_out, {"Church"},
       "The live stream could not start: the server of Church did not answer" + address},
      {"hung up", hung_up, {"Church"},
       "The live stream could not start: Church did not take it. Check its server address and stream key in Stream "
       "setup, and the internet connection" + own_words},
      {"a warning before", warned_then_refused, {"Custom (RTMP)"}, refused},
      {"a warning before a refusal", warned_then_publishing, {"Custom (RTMP)"}, publishing},
      {"both refused", refused_71, {"A", "B"},
       "The live stream could not start: the servers of A and B refused the connection. Check their server addresses "
       "in Stream setup, and the internet connection" + own_words},
      {"each its own", two_kinds, {"A", "B"},
       "The live stream could not start: A and B did not take it. Check their server addresses and stream keys in "
       "Stream setup, and the internet connection" + own_words},
      {"each its own words", two_words, {"A", "B"},
       "The live stream could not start: A and B did not take it. Check their server addresses and stream keys in "
       "Stream setup, and the internet connection" + own_words},
      {"long words", long_words, {"Church"},
       "The live stream could not start: the server of Church refused the stream, saying \"Refused because " +
           std::string(104, 'x') + "\u2026\". Check its server address and stream key in Stream setup" + own_words},
      {"steering words", steering_words, {"Church"},
       stream_refused("Stream  yek   x  one two three four  z z z z z     \uFFFD\uFFFD(  \uFFFD")},
      {"long wide words", cut_wide, {"Church"}, stream_refused("Refused\uFFFD" + wide_words.substr(0, 110) + "\u2026")},
      // Only whole words say the key is refused, and never when the key is
      // only busy: pasting it again would mend nothing.
      {"key in use", refused_saying("Stream key already in use"), {"Church"},
       stream_refused("Stream key already in use")},
      {"key busy", refused_saying("Stream key is busy"), {"Church"}, stream_refused("Stream key is busy")},
      {"keys being used", refused_saying("These keys are being used"), {"Church"},
       stream_refused("These keys are being used")},
      {"keyframe", refused_saying("Keyframe interval above 4 s"), {"Church"},
       stream_refused("Keyframe interval above 4 s")},
      {"author", refused_saying("Author's channel is closed"), {"Church"},
       stream_refused("Author's channel is closed")},
      {"passwords and credentials as parts", refused_saying("Keystone passwordless credentialing"), {"Church"},
       stream_refused("Keystone passwordless credentialing")},
      {"unauthorized", refused_saying("401 UNAUTHORIZED"), {"Church"}, key_refused("401 UNAUTHORIZED")},
      {"key as a word", refused_saying("Bad stream_key"), {"Church"}, key_refused("Bad stream_key")},
      {"stream key as one word", refused_saying("Invalid streamkey"), {"Church"}, key_refused("Invalid streamkey")},
      {"authentication", refused_saying("Authentication failed"), {"Church"}, key_refused("Authentication failed")},
      {"password", refused_saying("Wrong Password"), {"Church"}, key_refused("Wrong Password")},
      {"credentials", refused_saying("Invalid credentials."), {"Church"}, key_refused("Invalid credentials.")},
      {"sound encoder, 5.1", aac_51, {"Custom (RTMP)"}, aac},
      {"sound encoder, 7.1", aac_71, {"Custom (RTMP)"}, aac},
      {"sound encoder, 7.1, two destinations", aac_71, {"A", "B"}, aac},
      {"no sound encoder, 5.1", no_aac_51, {"Custom (RTMP)"}, aac},
      {"no sound encoder, 7.1", no_aac_71, {"Custom (RTMP)"}, aac},
      {"nvenc, 5.1", nvenc_51, {"Custom (RTMP)"}, nvenc},
      {"nvenc, 7.1", nvenc_71, {"Custom (RTMP)"}, nvenc},
      {"nvenc, 7.1, two destinations", nvenc_71, {"A", "B"}, nvenc},
      {"unknown encoder, 5.1", unknown_51, {"Custom (RTMP)"}, unknown, "h264_foo"},
      {"unknown encoder, 7.1", unknown_71, {"Custom (RTMP)"}, unknown, "h264_foo"},
      {"sound input, 5.1", sound_51, {"Custom (RTMP)"}, sound},
      {"sound input, 7.1", sound_71, {"Custom (RTMP)"}, sound},
      {"picture input, 5.1", pictures_51, {"Custom (RTMP)"}, pictures},
      {"picture input, 7.1", pictures_71, {"Custom (RTMP)"}, pictures},
  };
  for (const auto& c : cases) {
    StreamStatus failed;
    failed.phase = StreamPhase::Failed;
    failed.log.assign(c.log.begin(), c.log.end());
    failed.reason = encoder_failure_reason(failed.log);
    EXPECT_EQ(live_stopped_text(failed, failed.reason, c.stopped, false, c.encoder), c.text) << c.what;
    const std::string stopped_taking = live_stopped_text(failed, failed.reason, c.stopped, true, c.encoder);
    EXPECT_EQ(stopped_taking.rfind("The live stream stopped: ", 0), 0u) << c.what << ": " << stopped_taking;
    EXPECT_NE(stopped_taking.find(" stopped taking it. "), std::string::npos) << c.what << ": " << stopped_taking;
  }
}

// Pictures lost while FFmpeg waited for a destination are that destination's
// doing, in the status bar and a toast; pictures the computer itself could not
// take are the computer's, with advice that fits the picture size.
TEST_F(AppTest, TheKeepUpWarningSaysWhoHeldTheStreamUp) {
  test::ScopedManualClock clock;
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Live, "", {"Main", "Church SRT"});
  live->height = 720;
  // Under way: FFmpeg has put out its first pictures.
  live->status->value.out_time = duration_of_seconds(1.0);
  live->feed->timeline.output_moved(Nanoseconds(1), true);
  app->live_session = live;
  gui.frame(*app);
  EXPECT_FALSE(app->frame.encoder_behind);

  // Held up while opening the SRT destination, which is then lost.
  live->losses->lose(40, LossCause::Held);
  live->status->value.lost = {1};
  clock->advance_seconds(0.1);
  gui.frame(*app);
  const std::string held = held_by_destination_text({"Church SRT"});
  EXPECT_EQ(held, "The stream had to wait for Church SRT, so some pictures were lost: check its address in Stream "
                  "setup and the internet connection");
  EXPECT_EQ(app->frame.encoder_warning, held);
  EXPECT_EQ(count_toasts(*app, held, true), 1);
  EXPECT_EQ(count_toasts(*app, falling_behind_text(false), true), 0);

  // Later the computer itself falls behind: said too, though within the minute.
  clock->advance_seconds(10.0);
  gui.frame(*app);
  EXPECT_FALSE(app->frame.encoder_behind) << "the hold-up is over";
  live->losses->lose(10, LossCause::Computer);
  clock->advance_seconds(0.1);
  gui.frame(*app);
  EXPECT_FALSE(app->frame.encoder_behind) << "said once it has lasted, with no hold-up after it";
  clock->advance_seconds(2.5);
  gui.frame(*app);
  EXPECT_EQ(app->frame.encoder_warning, falling_behind_text(false));
  EXPECT_EQ(count_toasts(*app, falling_behind_text(false), true), 1);
  EXPECT_EQ(falling_behind_text(false),
            "This computer can't keep up with the stream: choose a lower bitrate in Stream setup and close other "
            "programs")
      << "at 720p there is no smaller picture size";
  EXPECT_NE(falling_behind_text(true).find("smaller picture size"), std::string::npos);

  // A recording alone that falls behind is said to be the recording's.
  app->live_session.reset();
  clear_live_flag(*app->engine);
  auto rec = test::standing_session(StreamPhase::Live, "", {}, dir.path() / "r.mp4");
  rec->height = 720;
  app->recording_session = rec;
  gui.frame(*app);
  rec->losses->lose(10, LossCause::Computer);
  for (int i = 0; i < 30; ++i) {
    clock->advance_seconds(0.1);
    gui.frame(*app);
  }
  EXPECT_EQ(app->frame.encoder_warning,
            "This computer can't keep up with the recording: choose a lower bitrate in Stream setup and close other "
            "programs");
  app->recording_session.reset();
}

// Until FFmpeg's first output the live stream is starting, however long that
// takes: the status bar says so, a toast once a destination is slow to answer
// (FFmpeg silent, as while it opens an output; named only when FFmpeg gave up
// on it), and it is never a hold.
TEST_F(AppTest, ALongStartIsSaidToBeAStartNeverAHold) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Starting, "", {"Church RTMP", "Overflow SRT"});
  live->status->value.started = duration_of_seconds(100.0);
  live->status->value.sound_taken_at = duration_of_seconds(100.2);  // its inputs are open
  live->feed->timeline.write_began(duration_of_seconds(100.3));    // and it reads nothing
  app->live_session = live;
  const auto frame_at = [&](double s) {
    clock->set_seconds(100.0 + s);
    gui.frame(*app);
  };
  frame_at(4.0);
  EXPECT_FALSE(app->frame.encoder_behind);
  frame_at(6.0);
  EXPECT_EQ(app->frame.encoder_warning, "The stream is still starting: FFmpeg has not sent anything yet");
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{}) << "a few seconds of start are no news";
  frame_at(16.0);
  const std::string slow = "The stream is still starting: a destination is slow to answer";
  EXPECT_EQ(app->frame.encoder_warning, slow);
  EXPECT_EQ(count_toasts(*app, slow, false), 1);
  live->status->value.lost = {1};
  frame_at(17.0);
  EXPECT_EQ(app->frame.encoder_warning, "The stream is still starting: Overflow SRT did not answer");
  // Its first output: started, and nothing more is said of it.
  live->status->value.phase = StreamPhase::Live;
  live->status->value.out_time = duration_of_seconds(0.4);
  live->feed->timeline.output_moved(duration_of_seconds(117.9), true);
  frame_at(18.0);
  EXPECT_FALSE(app->frame.encoder_behind) << app->frame.encoder_warning;
  for (const std::string& t : test::toast_texts(*app)) EXPECT_EQ(t.find("had to wait"), std::string::npos) << t;
  app->live_session.reset();
}

// A slow computer's FFmpeg still encoding its first seconds reads pictures
// and reports its progress: however long its start, no destination is
// blamed, and there is no toast. Once it falls silent long enough while a
// picture waits for it, it is waiting on one.
TEST_F(AppTest, ALongStartWhileFfmpegReportsBlamesNoDestination) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Live, "", {"Church RTMP"});
  live->status->value.started = duration_of_seconds(100.0);
  app->live_session = live;
  const std::string encoding = "The stream is still starting: FFmpeg has not sent anything yet";
  for (int s = 1; s <= 40; ++s) {
    clock->set_seconds(100.0 + s);
    // It loads for 19 s, reading nothing, takes its sound connection, reads
    // a picture and then reports every second; its output time stays 0
    // until its first output.
    if (s == 1) live->feed->timeline.write_began(clock_now());
    if (s == 19) live->status->value.sound_taken_at = clock_now();
    if (s == 20) {
      live->feed->timeline.write_ended(clock_now());
      live->feed->timeline.write_began(clock_now());
    }
    if (s > 20) apply_progress_line(live->status->value, "out_time_us=0", clock_now());
    gui.frame(*app);
    if (s >= 6) {
      EXPECT_EQ(app->frame.encoder_warning, encoding) << s << " s";
    }
  }
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{});
  // It reads no picture and reports nothing: once it has been so for 10 s, it is held.
  ASSERT_TRUE(live->feed->timeline.write());
  clock->set_seconds(149.0);
  gui.frame(*app);
  EXPECT_EQ(app->frame.encoder_warning, encoding);
  clock->set_seconds(151.0);
  gui.frame(*app);
  const std::string slow = "The stream is still starting: a destination is slow to answer";
  EXPECT_EQ(app->frame.encoder_warning, slow);
  EXPECT_EQ(count_toasts(*app, slow, false), 1);
  app->live_session.reset();
}

// A destination FFmpeg gives up on before the stream's first output is named
// once in the status bar, by the still-starting words, and its toast does not
// call the others live; one lost once the stream is under way is said as lost.
TEST_F(AppTest, ADestinationGivenUpWhileStartingIsNotSaidToLeaveTheOthersLive) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Starting, "", {"YouTube", "Facebook", "Church SRT"});
  live->label = "Live on YouTube, Facebook, Church SRT";
  live->status->value.started = 100s;
  live->status->value.lost = {1};
  app->live_session = live;
  clock->set_seconds(120.0);
  gui.frame(*app);
  EXPECT_EQ(app->frame.encoder_warning, "The stream is still starting: Facebook did not answer");
  EXPECT_NE(gui.probe.find_in("status", "Live on YouTube, Facebook, Church SRT"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(count_toasts(*app, "Could not start the stream to Facebook. The stream goes on to the other destinations.",
                         true),
            1)
      << testing::PrintToString(test::toast_texts(*app));
  EXPECT_EQ(count_toasts(*app, "Lost the stream", true), 0);

  // Under way: Church SRT is lost from a stream the others still carry.
  live->status->value.phase = StreamPhase::Live;
  live->status->value.out_time = duration_of_seconds(0.4);
  live->feed->timeline.output_moved(clock_now(), true);
  live->status->value.lost = {1, 2};
  clock->advance_seconds(1.0);
  gui.frame(*app);
  EXPECT_FALSE(app->frame.encoder_behind) << app->frame.encoder_warning;
  EXPECT_NE(gui.probe.find_in("status", "Live on YouTube, Facebook, Church SRT · lost: Facebook, Church SRT"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(count_toasts(*app, "Lost the stream to Church SRT. The other destinations are still live.", true), 1);
  EXPECT_EQ(count_toasts(*app, "Lost the stream to Facebook", true), 0) << "said once, when it was given up";
  app->live_session.reset();
}

// Only a destination known to hold the stream is named: one lost since the
// hold began, or the only one still taking the stream; never a working one.
TEST_F(AppTest, TheHoldUpWarningNamesOnlyTheDestinationThatHoldsTheStream) {
  test::ScopedManualClock clock;
  clock->set_seconds(50.0);
  auto app = make();
  set_live_flag(*app->engine);
  auto live = test::standing_session(StreamPhase::Live, "", {"Custom (RTMP)", "Overflow SRT", "Backup"});
  live->height = 720;
  // Under way: FFmpeg has put out its first pictures (before them nothing is a hold).
  live->status->value.out_time = duration_of_seconds(1.0);
  live->feed->timeline.output_moved(Nanoseconds(1), true);
  app->live_session = live;
  const auto hold = [&](bool on) {
    // A picture write under way for 2 s while FFmpeg's output time stood still.
    const Nanoseconds now(clock_nanoseconds());
    live->feed->timeline.output_moved(now - 3s, true);
    if (on) {
      live->feed->timeline.write_began(now - 2s);
    } else {
      live->feed->timeline.write_ended(now);
    }
  };
  const auto frame_after = [&](double s) {
    clock->advance_seconds(s);
    gui.frame(*app);
  };
  frame_after(0.1);

  // Held by one of its outputs: nothing lost yet, so nobody is named.
  hold(true);
  frame_after(0.1);
  live->losses->lose(20, LossCause::Held);
  frame_after(0.1);
  EXPECT_EQ(app->frame.encoder_warning, held_by_destination_text({}));
  EXPECT_EQ(held_by_destination_text({}),
            "The stream had to wait for one of its destinations, so some pictures were lost: check the destinations' "
            "addresses in Stream setup and the internet connection");
  // The SRT destination gives up and is dropped: it was the one.
  live->status->value.lost = {1};
  hold(false);
  frame_after(0.1);
  EXPECT_EQ(app->frame.encoder_warning, held_by_destination_text({"Overflow SRT"}));

  // An hour later the backup is lost, and then the stream is held again by
  // the only destination still taking it.
  frame_after(3600.0);
  EXPECT_FALSE(app->frame.encoder_behind);
  live->status->value.lost = {1, 2};
  frame_after(0.1);
  hold(true);
  frame_after(0.1);
  live->losses->lose(20, LossCause::Held);
  frame_after(0.1);
  EXPECT_EQ(app->frame.encoder_warning, held_by_destination_text({"Custom (RTMP)"}))
      << "not the destinations dropped before the hold";
}

// The recordings folder is made off the UI thread; what the operator sees of a
// folder that cannot be made, or of a stop that comes first, is unchanged.
TEST_F(AppTest, RecordingFolderIsMadeByAJobThatAStopCallsOff) {
  test::write_file(dir.path() / "blocked", "x");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    bool stop_at_once;
    const char* toast;  // the only toast, an error; none when empty
  };
  const Case cases[] = {
      {"a file stands in the way", dir.path() / "blocked" / "recordings", false, "Can't use the recording folder: "},
      {"stopped before the folder was ready", dir.path() / "new" / "recordings", true, ""},
  };
  for (const Case& c : cases) {
    auto app = make();
    // Never run: neither case gets as far as starting FFmpeg.
    app->ffmpeg = FfmpegInfo{dir.path() / "no-such-ffmpeg", "test", {"libx264"}, false};
    app->settings.record_dir = c.folder.string();
    start_recording(*app);
    start_recording(*app);  // a second press while the folder is made is not a second recording
    if (c.stop_at_once) stop_recording(*app);
    ASSERT_TRUE(test::eventually([&] {
      gui.frame(*app);
      return !app->recording_folder_pending.pending();
    })) << c.name;
    EXPECT_FALSE(app->recording_session) << c.name;
    if (*c.toast) {
      ASSERT_EQ(app->toasts.size(), 1u) << c.name;
      EXPECT_TRUE(app->toasts[0].error);
      EXPECT_EQ(app->toasts[0].text.rfind(c.toast, 0), 0u) << app->toasts[0].text;
    } else {
      EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{}) << c.name;
    }
  }
}

// A recording is said to be saved only when its file holds pictures; one that
// ended in its first moments holds a header alone, is removed, and says so.
// One whose FFmpeg was ended while finishing it is said to be cut short, with
// how much it holds, and kept whatever it holds; a file gone by then is said
// to be gone. The words take the place of "Saving the recording…". One that
// stopped on a full disk in the middle of the service says so once, in our
// words, with how much its file holds and where it is.
TEST_F(AppTest, ARecordingIsSaidToBeSavedOnlyWhenItHoldsPictures) {
  auto app = make(LaunchArgs{});
  enum class Held { Pictures, Header, CutFragment, Gone };
  const std::string cut = "The recording was cut short: FFmpeg stopped working while it finished the file. ";
  const struct {
    Held held;
    bool by_itself, cut_short;
    std::string toast;  // "{}" stands for the file
    bool error, kept;
    bool disk_full = false;  // FFmpeg said so, 60 lines before its last
    std::uint64_t unreadable_blocks = 0;  // sound its spool's file could not give back, sent as silence
  } cases[] = {
      {Held::Pictures, true, false,
       "Recording stopped: the disk it is saved on is full. {} holds 00:01 of 00:20. Make room on it before the next "
       "recording",
       true, true, true},
      {Held::Pictures, false, false, "Recording saved: {}", false, true},
      {Held::Pictures, false, false,
       "Recording saved: {}. 1.5 s of sound is silent in it: the sound file kept beside the recording could not be "
       "read back",
       true, true, false, 150},
      {Held::Header, false, false, kNothingRecordedText, true, false},
      {Held::Pictures, true, false, "Recording stopped: The encoder stopped. What was recorded is saved in {}", true,
       true},
      {Held::Header, true, false, std::string("Recording stopped: The encoder stopped. ") + kNothingRecordedText, true,
       false},
      {Held::Pictures, false, true, cut + "{} holds 00:01 of 00:20", true, true},
      // Ended while it finished, with nothing past its header: nothing to keep.
      {Held::Header, false, true, "Nothing could be recorded: FFmpeg stopped working before it saved its first picture",
       true, false},
      // A fragment begun is kept, whatever a player makes of it.
      {Held::CutFragment, false, true, cut + "{} is kept, but it holds no picture", true, true},
      // The disk was full from the start: nothing was written, and no empty file is left.
      {Held::Header, true, false,
       "Nothing could be recorded: the disk it is saved on is full. Make room on it before the next recording", true,
       false, true},
      {Held::Gone, false, false, recording_gone_text("{}"), true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto file = dir.path() / ("Service " + std::to_string(++n) + ".mp4");
    if (c.held != Held::Gone) {
      ASSERT_TRUE(test::write_recording(file, c.held == Held::Pictures));
    }
    if (c.held == Held::CutFragment) {
      // The header, then a fragment's index cut short a few bytes in.
      ASSERT_TRUE(test::write_recording(file, true));
      const std::string bytes = test::read_file(file);
      const std::size_t moof = bytes.find("moof");
      ASSERT_NE(moof, std::string::npos);
      test::write_file(file, bytes.substr(0, moof + 16));
    }
    auto session = test::standing_session(c.by_itself ? StreamPhase::Failed : StreamPhase::Live,
                                          c.by_itself ? "The encoder stopped" : "", {}, file);
    session->status->value.killed = c.cut_short;  // as the watcher leaves it
    session->sound->unreadable.store(c.unreadable_blocks);
    if (c.disk_full) {
      const std::string full = "[out#0/mp4] Error closing file " + file.string() + ": No space left on device";
      apply_log_line(session->status->value, full);
      for (int i = 0; i < 60; ++i) apply_log_line(session->status->value, "[aac] Queue input is backward in time");
      session->status->value.reason = full;
    }
    session->status->value.stream_at_stop = duration_of_seconds(20.0);
    app->recording_session = session;
    if (!c.by_itself) stop_recording(*app);
    std::string expected = c.toast;
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, file.string());
    EXPECT_TRUE(test::eventually([&] {
      gui.frame(*app);
      return count_toasts(*app, expected, c.error) == 1;
    })) << testing::PrintToString(test::toast_texts(*app));
    EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{expected}) << "it takes the saving toast's place";
    EXPECT_FALSE(app->frame.saving_recording);
    EXPECT_TRUE(app->saving_recordings.empty());
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << expected;
    app->toasts.clear();
  }
}

// A recording's sound file that a crash left beside it is removed at the next
// start; the recording itself, and anything else in the folder, stays.
TEST_F(AppTest, TheSoundFileACrashLeftBesideARecordingIsRemovedAtTheNextStart) {
  const auto recordings = dir.path() / "videos" / "Vesperine recordings";
  std::filesystem::create_directories(recordings);
  const auto recording = recordings / "Service 2026-12-17 10-30-00.mp4";
  const auto leftover = spool_file_of(recording);
  const auto other = recordings / "notes.sound-part";
  for (const auto& file : {recording, leftover, other}) test::write_file(file, "x");
  auto app = make();
  EXPECT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return !std::filesystem::exists(leftover);
  }));
  EXPECT_TRUE(std::filesystem::exists(recording));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// The words for each way a recording can end, as they read.
TEST_F(AppTest, AFinishedRecordingIsDescribedAsItIs) {
  const auto facts = [](RecordingContents contents, std::optional<double> picture_s = std::nullopt) {
    return RecordingFacts{contents, picture_s};
  };
  const std::string cut = "The recording was cut short: FFmpeg stopped working while it finished the file. ";
  const struct {
    FinishedRecording finished;
    std::string text;
    bool error;
  } cases[] = {
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 187, {}},
       "Recording saved: /r.mp4. The computer could not keep up: 187 pictures are missing from it", true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 1, {}},
       "Recording saved: /r.mp4. The computer could not keep up: 1 picture is missing from it", true},
      // Sound is said apart from the pictures, in seconds.
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 187, {}, 2.34},
       "Recording saved: /r.mp4. The computer could not keep up: 187 pictures and 2.3 s of sound are missing from it",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 0, {}, 0.01},
       "Recording saved: /r.mp4. The computer could not keep up: 0.1 s of sound is missing from it", true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 0, {}}, "Recording saved: /r.mp4",
       false},
      // Sound its file beside it could not give back is no slow computer's doing: said on its own.
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 0, {}, 0.0, false, false, 4.0},
       "Recording saved: /r.mp4. 4.0 s of sound is silent in it: the sound file kept beside the recording could not "
       "be read back",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 682.0), {}, false, 682.0, 682.0, 3, {}, 0.5, false, false, 0.01},
       "Recording saved: /r.mp4. The computer could not keep up: 3 pictures and 0.5 s of sound are missing from it. "
       "0.1 s of sound is silent in it: the sound file kept beside the recording could not be read back",
       true},
      // A file cut short is said by how much it holds, whatever it lacks.
      {{"/r.mp4", facts(RecordingContents::Pictures, 643.4), {}, true, 682.0, 650.0, 0, {}, 0.0, false, false, 4.0},
       cut + "/r.mp4 holds 10:43 of 11:22", true},
      // FFmpeg failed while it finished the file: how much it holds is said,
      // and the pictures that never reached it are not put on the computer.
      {{"/r.mp4", facts(RecordingContents::Pictures, 9.0), {}, false, 12.33, 12.0, 66,
        "the disk it is saved on is full. Make room on it before the next recording"},
       "The recording failed while it was being finished: the disk it is saved on is full. Make room on it before "
       "the next recording. /r.mp4 holds 00:09 of 00:12",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 8.0), {}, false, 12.47, 12.0, 90,
        "FFmpeg stopped unexpectedly before it had finished the file"},
       "The recording failed while it was being finished: FFmpeg stopped unexpectedly before it had finished the "
       "file. /r.mp4 holds 00:08 of 00:12",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 643.4), {}, true, 682.0, 650.0, 40, {}}, cut + "/r.mp4 holds 10:43 of 11:22",
       true},
      // It stopped by itself in the middle of the service: said once, as what stopped it.
      {{"/r.mp4", facts(RecordingContents::Pictures, 19.2), "Error closing file /r.mp4: No space left on device", false,
        22.0, 19.0, 0, "the disk it is saved on is full. Make room on it before the next recording", 0.0, true},
       "Recording stopped: the disk it is saved on is full. /r.mp4 holds 00:19 of 00:22. Make room on it before the "
       "next recording",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 19.2), "[mp4] Error writing trailer: Input/output error", false,
        22.0, 19.0, 0, "FFmpeg could not write the file ([mp4] Error writing trailer: Input/output error)"},
       "Recording stopped: FFmpeg could not write the file ([mp4] Error writing trailer: Input/output error). /r.mp4 "
       "holds 00:19 of 00:22",
       true},
      // Ended for doing nothing, stuck on a full disk: the disk is the reason.
      {{"/r.mp4", facts(RecordingContents::Pictures, 643.4), {}, true, 682.0, 650.0, 40, "the disk it is saved on is full"},
       "The recording failed while it was being finished: the disk it is saved on is full. /r.mp4 holds 10:43 of 11:22",
       true},
      {{"/r.mp4", facts(RecordingContents::Pictures, 643.4), {}, true, 682.0, 650.0, 0, {}}, cut + "/r.mp4 holds 10:43 of 11:22",
       true},
      // Read from FFmpeg's last report where the file cannot be read back.
      {{"/r.mp4", facts(RecordingContents::Unreadable), {}, true, 3700.0, 3650.0, 0, {}},
       cut + "/r.mp4 holds about 1:00:50 of 1:01:40", true},
      {{"/r.mp4", facts(RecordingContents::Unreadable), {}, true, std::nullopt, std::nullopt, 0, {}},
       cut + "What it wrote is kept in /r.mp4", true},
      {{"/r.mp4", facts(RecordingContents::Missing), "the encoder closed", false, 20.0, 20.0, 5, {}},
       "Recording stopped: the encoder closed. " + recording_gone_text("/r.mp4"), true},
      // Its encoder could not open: that is what to mend, not how FFmpeg ended.
      {{"/r.mp4", facts(RecordingContents::NoPictures), "[out#0/mp4 @ 0x1] Nothing was written into output file",
        false, 1.0, std::nullopt, 0, "FFmpeg ended with an error ([out#0/mp4 @ 0x1] Nothing was written into output file)",
        0.0, false, true, 0.0, "the encoder \"NVIDIA graphics card\" could not be opened on this computer"},
       "Nothing could be recorded: the encoder \"NVIDIA graphics card\" could not be opened on this computer", true},
  };
  for (const auto& c : cases) {
    const RecordingWords words = finished_recording_words(c.finished);
    EXPECT_EQ(words.text, c.text);
    EXPECT_EQ(words.error, c.error) << c.text;
  }
  EXPECT_EQ(recording_gone_text("/r.mp4"), "The recording's file is no longer there (was its drive removed?): /r.mp4");
}

// While FFmpeg finishes the file the status bar says how far it is, and how
// long it has done nothing once that is a while; the recording's own lost
// pictures are counted beside it while it runs.
// The live line's "dropped" counts pictures, as it reads: the sound is
// counted apart, and so is the time left out to stay live.
TEST_F(AppTest, TheLiveLineCountsPicturesAsItSays) {
  auto app = make(LaunchArgs{});
  auto live = test::standing_session(StreamPhase::Live, "", {"YouTube"});
  live->status->value.out_time = duration_of_seconds(1.0);  // under way
  live->feed->timeline.output_moved(Nanoseconds(1), true);
  live->losses->lose(3, LossCause::Computer);
  live->sound_lost->store(250);                // sound blocks
  live->left_out_ns->store(12'700'000'000);
  app->live_session = live;
  gui.frame(*app);
  EXPECT_EQ(app->frame.live_dropped, 3u);
  ASSERT_TRUE(app->frame.live_status);
  const std::string line = live_session_line(live->label, *app->frame.live_status, live->names,
                                             app->frame.live_dropped, app->frame.live_left_out_s)
                               .text;
  EXPECT_NE(line.find(" · 3 dropped · 12 s left out to stay live"), std::string::npos) << line;
  app->live_session.reset();
}

TEST_F(AppTest, TheStatusBarSaysHowFarTheRecordingIsAndWhatItLost) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto app = make(LaunchArgs{});
  const auto file = dir.path() / "Service.mp4";
  ASSERT_TRUE(test::write_recording(file, true));
  auto running = test::standing_session(StreamPhase::Live, "", {}, dir.path() / "Next.mp4");
  running->losses->lose(187, LossCause::Computer);
  app->recording_session = running;
  auto saving = test::standing_session(StreamPhase::Stopping, "", {}, file);
  SpawnResult ffmpeg = spawn_process({test::stand_in_program(dir.path(), "ffmpeg", "sleep 60000\n").string()}, {});
  ASSERT_TRUE(ffmpeg.ok()) << ffmpeg.error;
  saving->process->process = std::move(*ffmpeg.process);
  saving->status->value.out_time = duration_of_seconds(12.5);
  saving->status->value.stream_at_stop = duration_of_seconds(20.0);
  saving->status->value.working_at = duration_of_seconds(70.0);
  app->saving_recordings.push_back({saving, std::nullopt});
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Recording · 187 dropped"), nullptr) << testing::PrintToString(gui.probe.labels());
  EXPECT_NE(gui.probe.find("Saving the recording… 00:12 of 00:20 · FFmpeg has done nothing for 30 s"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{}) << "nothing is said while it works";
  {
    std::lock_guard lock(saving->process->mutex);
    saving->process->process->kill();
    saving->process->process->wait();
    saving->process->process.reset();
  }
  saving->status->value.phase = StreamPhase::Ended;
  EXPECT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return count_toasts(*app, "Recording saved: " + file.string(), false) == 1;
  })) << testing::PrintToString(test::toast_texts(*app));
  EXPECT_EQ(gui.probe.find("Saving the recording… 00:12 of 00:20 · FFmpeg has done nothing for 30 s"), nullptr);
  app->recording_session.reset();
}

// A recording is the one thing the operator cannot do again: a file that
// cannot be read back is kept, and said where; and a file is looked into only
// once its FFmpeg has exited, never while it may still be writing.
TEST_F(AppTest, ARecordingIsRemovedOnlyWhenItsFinishedFileWasReadAndHeldNothing) {
  auto app = make(LaunchArgs{});
  // Unreadable: a folder stands where the file would be.
  const auto unreadable = dir.path() / "Service unreadable.mp4";
  std::filesystem::create_directory(unreadable);
  app->saving_recordings.push_back({test::standing_session(StreamPhase::Ended, "", {}, unreadable), std::nullopt});
  const std::string kept = recording_unchecked_text(unreadable.string());
  EXPECT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return count_toasts(*app, kept, true) == 1;
  })) << testing::PrintToString(test::toast_texts(*app));
  EXPECT_TRUE(std::filesystem::exists(unreadable));
  app->toasts.clear();

  // Failed by itself while its FFmpeg still runs: nothing is said or removed
  // until it has exited, however many frames pass.
  const auto file = dir.path() / "Service still writing.mp4";
  ASSERT_TRUE(test::write_recording(file, false));
  auto session = test::standing_session(StreamPhase::Failed, "The encoder stopped", {}, file);
  SpawnResult ffmpeg = spawn_process({test::stand_in_program(dir.path(), "ffmpeg", "sleep 60000\n").string()}, {});
  ASSERT_TRUE(ffmpeg.ok()) << ffmpeg.error;
  session->process->process = std::move(*ffmpeg.process);
  app->recording_session = session;
  for (int i = 0; i < 20; ++i) {
    gui.frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(app->frame.saving_recording);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(test::toast_texts(*app), std::vector<std::string>{});
  {
    std::lock_guard lock(session->process->mutex);
    session->process->process->kill();
    session->process->process->wait();
    session->process->process.reset();
  }
  const std::string nothing = std::string("Recording stopped: The encoder stopped. ") + kNothingRecordedText;
  EXPECT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return count_toasts(*app, nothing, true) == 1;
  })) << testing::PrintToString(test::toast_texts(*app));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- Shutdown ----

TEST_F(AppTest, ExitSavesStopsSessionsLiveFirstAndWaitsForThemToFinish) {
  test::ScopedManualClock clock;
  auto app = make(LaunchArgs{});
  auto live = test::standing_session(StreamPhase::Live);
  auto rec = test::standing_session(StreamPhase::Live, "", {}, dir.path() / "r.mp4");
  app->live_session = live;
  app->recording_session = rec;
  app->on_exit();
  EXPECT_TRUE(std::filesystem::exists(saved_path()));
  EXPECT_FALSE(app->live_session || app->recording_session);
  ASSERT_EQ(app->closing_sessions.size(), 2u);
  EXPECT_EQ(app->closing_sessions[0], live);
  EXPECT_EQ(live->status_copy().phase, StreamPhase::Stopping);
  clock->advance_seconds(1.0);
  EXPECT_FALSE(app->exit_finished());  // the encoders are still finishing their files
  gui.frame(*app);                     // the window says so meanwhile
  EXPECT_EQ(gui.repaint_ms, 100);
  live->status->value.phase = StreamPhase::Ended;
  rec->status->value.phase = StreamPhase::Ended;
  EXPECT_TRUE(app->exit_finished());
  // An encoder that never finishes is waited for 10 s at most.
  rec->status->value.phase = StreamPhase::Stopping;
  EXPECT_FALSE(app->exit_finished());
  clock->advance_seconds(9.0);
  EXPECT_TRUE(app->exit_finished());
  // Unless the recording's pictures are still being handed to its FFmpeg:
  // they would die with the program, and the file's picture end early.
  rec->feed->handing_over.store(true);
  rec->status->value.out_time = duration_of_seconds(512.4);
  rec->status->value.stream_at_stop = duration_of_seconds(557.0);
  EXPECT_FALSE(app->exit_finished());
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Vesperine is still handing FFmpeg the last pictures and sound (08:32 of 09:17)"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  clock->advance_seconds(120.0);
  EXPECT_FALSE(app->exit_finished());
  rec->feed->handing_over.store(false);
  EXPECT_TRUE(app->exit_finished());
  // The sound still waiting for FFmpeg is waited for as the pictures are.
  rec->sound->handing_over.store(true);
  EXPECT_FALSE(app->exit_finished());
  // FFmpeg stopped working and is being ended: the kill ended the hand-over,
  // and how it ended is not known yet. It is no longer said to be finishing
  // the file, and the program waits to say what the file holds.
  rec->sound->handing_over.store(false);
  rec->status->value.killed = true;
  EXPECT_FALSE(app->exit_finished());
  gui.frame(*app);
  EXPECT_EQ(gui.probe.find("FFmpeg is still finishing the recording:"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  // It was ended: the window says what the file holds and where, as STOP
  // would, and stays a while for it to be read.
  rec->status->value.phase = StreamPhase::Ended;
  EXPECT_FALSE(app->exit_finished());
  gui.frame(*app);
  const std::string cut = "The recording was cut short: FFmpeg stopped working while it finished the file. " +
                          (dir.path() / "r.mp4").string() + " holds about 08:32 of 09:17";
  EXPECT_NE(gui.probe.find(cut), nullptr) << testing::PrintToString(gui.probe.labels());
  clock->advance_seconds(5.0);
  EXPECT_FALSE(app->exit_finished());
  clock->advance_seconds(5.0);
  EXPECT_TRUE(app->exit_finished());
}

// The closing screen covers the whole window, so it is square and borderless
// like the panels it replaces: the theme's rounded corners would show the
// window's dark fill behind them.
TEST_F(AppTest, TheClosingScreenIsSquareToTheWindowsCorners) {
  test::ScopedManualClock clock;
  auto app = make(LaunchArgs{});
  auto live = test::standing_session(StreamPhase::Live);
  app->live_session = live;
  app->on_exit();
  gui.frame(*app);
  ASSERT_NE(gui.probe.find("Finishing the live stream, then Vesperine closes…"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  ASSERT_GT(ImGui::GetStyle().WindowRounding, 0.0f) << "the theme's windows are rounded";
  const ImGuiWindow* closing = ImGui::FindWindowByName("closing");
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->WindowRounding, 0.0f);
  EXPECT_EQ(closing->WindowBorderSize, 0.0f);
  live->status->value.phase = StreamPhase::Ended;
}

// Quitting while a recording is being saved leaves its FFmpeg to finish the
// file, even after Vesperine has closed, and the window says so and where.
TEST_F(AppTest, QuittingWhileARecordingIsBeingSavedSaysWhereItWillBe) {
  auto app = make(LaunchArgs{});
  const auto file = dir.path() / "Service.mp4";
  auto saving = test::standing_session(StreamPhase::Stopping, "", {}, file);
  SpawnResult ffmpeg = spawn_process({test::stand_in_program(dir.path(), "ffmpeg", "sleep 60000\n").string()}, {});
  ASSERT_TRUE(ffmpeg.ok()) << ffmpeg.error;
  saving->process->process = std::move(*ffmpeg.process);
  app->saving_recordings.push_back({saving, std::nullopt});
  app->on_exit();
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("FFmpeg is still finishing the recording:"), nullptr)
      << testing::PrintToString(gui.probe.labels());
  EXPECT_NE(gui.probe.find(file.string()), nullptr) << testing::PrintToString(gui.probe.labels());
  EXPECT_FALSE(app->exit_finished());
  std::lock_guard lock(saving->process->mutex);
  EXPECT_FALSE(saving->process->process->try_wait()) << "FFmpeg is left to finish";
  saving->process->process->kill();
  saving->process->process->wait();
}

}  // namespace
}  // namespace vesperine
