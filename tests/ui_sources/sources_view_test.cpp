/*
 * Checks the column sizes and texts of the cameras and screens view as plain functions, then
 * drives the view itself on a fake GUI. The fixture builds the App around a camera lister that
 * counts its calls and can be held up, and a test alternates between moving time or the camera
 * list, drawing frames and reading the probe, the toasts or the App's fields. The lister runs off
 * the drawing thread, so its shared state is read under its mutex and an answer takes further
 * frames to arrive. Tests about timing replace the clock, which then moves when they set it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <future>

#include "app/actions.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "ui_sources/source_tiles.h"
#include "ui_sources/sources_support.h"

namespace vesperine {
namespace {

// Side by side, preview and list leave 12 of the width between them: 1000 - 560 - 428 = 12. At 600
// the share of 0.56 would give 336, so the least width of 360 takes over and leaves 228 for the
// list. Stacked, both take the full width, held at zero for a negative one.
TEST(SourcesColumns, NeverGoBelowZeroAndStackWhenTheListWouldBeNarrow) {
  struct Case {
    float width, preview, list;
    bool stacked;
  };
  const Case cases[] = {
      {1000.0f, 560.0f, 428.0f, false},  // 0.56 W
      {600.0f, 360.0f, 228.0f, false},   // the preview's least width
      {560.0f, 560.0f, 560.0f, true},    // the list would be 188: one under the other
      {150.0f, 150.0f, 150.0f, true},
      {0.0f, 0.0f, 0.0f, true},
      {-40.0f, 0.0f, 0.0f, true},  // a strip squeezed past nothing
  };
  for (const Case& c : cases) {
    const SourceColumns got = sources_columns(c.width);
    EXPECT_FLOAT_EQ(got.preview, c.preview) << c.width;
    EXPECT_FLOAT_EQ(got.list, c.list) << c.width;
    EXPECT_EQ(got.stacked, c.stacked) << c.width;
    // The list width feeds straight into the tile width, so the two are checked as a chain, down
    // to a list of no width.
    EXPECT_GE(list_tile_width(got.list), 0.0f);
  }
  // Two tiles share a row with 10 between them: (428 - 10) / 2 = 209. A list of 4 would give -3,
  // which is held at zero.
  EXPECT_FLOAT_EQ(list_tile_width(428.0f), 209.0f);
  EXPECT_FLOAT_EQ(list_tile_width(4.0f), 0.0f);
}

TEST(SourcesTexts, OnAirRowsNameBothSourcesAndTheLayout) {
  LiveState live;
  live.outputs[0].background = Background::camera("a|Camera A");
  live.outputs[0].pip = Background::camera("b|Camera B");
  live.outputs[0].pip_layout = PipLayout::Corner;
  std::vector<OnAirRow> rows = on_air_rows(live);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Screen & stream");
  EXPECT_EQ(rows[0].text, "Camera A + Camera B in the corner");
  EXPECT_TRUE(rows[0].has_second);
  // With the mirror on, both outputs shared one row; off, each output gets its own, so the same
  // state now yields two.
  live.mirror = false;
  live.outputs[0].pip_layout = PipLayout::Side;
  live.outputs[1].pip = Background::image("/p/a.png");
  live.outputs[1].pip_layout = PipLayout::Off;
  rows = on_air_rows(live);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "Camera A | Camera B side by side");
  EXPECT_EQ(rows[1].label, "Stream");
  EXPECT_EQ(rows[1].text, "Gradient");  // Off: no suffix, still a second source
  EXPECT_TRUE(rows[1].has_second);
  EXPECT_EQ(found_cameras_text(2), "Found 2 cameras");
  EXPECT_EQ(camera_section_hint(true, true), "No cameras found yet. Plug one in and it shows up here by itself.");
}

class SourcesViewTest : public ::testing::Test {
 protected:
  // Builds the App with the view requested at launch, whatever the caller passed in args. The App
  // uses the fixture's gui, so views made one after another in a test share its probe and the
  // search count. Tests call on_exit before letting the view go.
  std::unique_ptr<test::SourcesViewApp> make(LaunchArgs args = test::fresh_args(), bool with_ffmpeg = true) {
    args.sources = true;
    auto app = std::make_unique<App>(gui, args, test::sources_env(dir.path(), stand_in, with_ffmpeg));
    return std::make_unique<test::SourcesViewApp>(std::move(app));
  }
  int searches() {
    std::lock_guard lock(stand_in->mutex);
    return stand_in->searches;
  }
  // Draws frames until no search is pending. The frame comes before the check, so a search that is
  // due starts first and is then waited for. If none is due it succeeds after a single frame,
  // which is why callers also compare the search count.
  bool settle(test::SourcesViewApp& view) {
    return test::eventually([&] {
      gui.frame(view);
      return !view.app().camera_list_pending.pending();
    });
  }

  test::TempDir dir;
  test::FakeGui gui;
  std::shared_ptr<test::CameraStandIn> stand_in = std::make_shared<test::CameraStandIn>();
};

TEST_F(SourcesViewTest, FirstFrameLooksForCamerasThenShowsTheTile) {
  stand_in->cameras = {{"/dev/video0|Cam A", "Cam A", 0}};
  std::promise<void> release;
  // The lister's hook is a std::function, which needs a copyable callable; a shared_future can be
  // copied into it, a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  stand_in->hold = [released] { released.wait(); };
  auto view = make();
  gui.frame(*view);
  EXPECT_TRUE(view->app().camera_list_pending.pending());
  // The lister counts a search before it runs the hook, so the count reaches 1 while the search is
  // still held.
  EXPECT_TRUE(test::eventually([&] { return searches() == 1; }));
  EXPECT_TRUE(test::drawn(gui, "Looking for cameras…"));
  EXPECT_TRUE(test::drawn(gui, "Find cameras & screens"));  // not asked: the button stays
  gui.frame(*view);
  EXPECT_THAT(gui.repaint_requests, ::testing::Contains(150));
  EXPECT_THAT(gui.repaint_requests, ::testing::Contains(4000));
  release.set_value();
  ASSERT_TRUE(settle(*view));
  // Draws once more so that the probe describes a frame begun after the answer was taken.
  gui.frame(*view);
  EXPECT_TRUE(test::drawn(gui, "tile:Cam A"));
  EXPECT_TRUE(test::drawn(gui, "tile:Whole desktop"));
  EXPECT_FALSE(test::drawn(gui, "Looking for cameras…"));
  // Cam A is new to the App, yet the first answer to an unasked search announces nothing.
  EXPECT_TRUE(view->app().toasts.empty());
  // A click on a tile selects it for the preview and changes nothing on air.
  const std::uint64_t version = engine_snapshot(*view->app().engine).version;
  ASSERT_TRUE(gui.click(*view, "tile:Cam A"));
  EXPECT_EQ(view->app().selected_source, Background::camera("/dev/video0|Cam A"));
  EXPECT_EQ(engine_snapshot(*view->app().engine).version, version);
  view->on_exit();
}

// Searches start at 100, 104.01, 109 and 114 seconds, each more than 4.0 after the start before
// it. That makes four, and the count must still be four at 130 once the view is closed.
TEST_F(SourcesViewTest, SearchesStartEveryFourSecondsFromTheStartOfThePrevious) {
  test::ScopedManualClock clock;
  clock->set_seconds(100.0);
  auto view = make();
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(searches(), 1);
  EXPECT_DOUBLE_EQ(view->app().probe_started_at, 100.0);
  clock->set_seconds(104.0);  // not more than 4.0 s yet
  gui.frame(*view);
  EXPECT_EQ(searches(), 1);
  clock->set_seconds(104.01);
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(searches(), 2);
  // A newly plugged camera is announced; a new screen is not.
  {
    // The lock ends with this block, before settle draws: the lister takes the same mutex, and
    // holding it would stall the search being waited for.
    std::lock_guard lock(stand_in->mutex);
    stand_in->cameras = {{"/dev/video2|Pulpit", "Pulpit", 0}};
  }
  clock->set_seconds(109.0);
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(test::toast_texts(view->app()), std::vector<std::string>{"Camera connected: Pulpit"});
  // The lister puts the whole desktop at the end of its answer, so finding this capture last
  // afterwards shows that added sources follow the found ones.
  view->app().added_sources.push_back({"screen:1|Display 1", "Display 1", 1});
  clock->set_seconds(114.0);
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(test::count_toasts(view->app(), "Camera connected", false), 0);  // the first has expired
  EXPECT_EQ(view->app().strip_sources.back().id, "screen:1|Display 1");  // chosen captures stay
  // The view closed: no more searches.
  view->app().sources_view_open = false;
  clock->set_seconds(130.0);
  gui.frame(*view);
  EXPECT_EQ(searches(), 4);
  view->on_exit();
}

// Both cases draw frames in which a search would otherwise start at once. The count carries over
// from the first view to the second, so it must stay zero throughout.
TEST_F(SourcesViewTest, NoSearchInACaptureRunOrWithoutFfmpeg) {
  {
    LaunchArgs args;
    args.fresh = true;
    args.screenshot = dir.path() / "shot.png";
    auto view = make(args);
    for (int i = 0; i < 5; ++i) gui.frame(*view);
    EXPECT_EQ(searches(), 0);
    view->on_exit();
  }
  auto view = make(test::fresh_args(), false);
  gui.frame(*view);
  EXPECT_EQ(searches(), 0);
  EXPECT_TRUE(test::drawn(gui, "No cameras found yet. Plug one in and it shows up here by itself."));
  // Asking by hand without FFmpeg is answered with a toast instead of a search.
  ASSERT_TRUE(gui.click(*view, "Find cameras & screens"));
  EXPECT_EQ(test::count_toasts(view->app(), "Cameras and screen capture need FFmpeg. Open Stream setup to add it.", true),
            1);
  view->on_exit();
}

TEST_F(SourcesViewTest, FindButtonSaysLookingUntilTheAnswerAndReportsIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  stand_in->cameras = {{"/dev/video0|Cam A", "Cam A", 0}};
  stand_in->hold = [released] { released.wait(); };
  auto view = make();
  gui.frame(*view);  // the periodic search runs
  // Pressed while the unasked search is held, so the request attaches to that search rather than
  // starting a second one.
  ASSERT_TRUE(gui.click(*view, "Find cameras & screens"));
  gui.frame(*view);
  EXPECT_TRUE(test::drawn(gui, "Looking…"));
  EXPECT_FALSE(test::drawn(gui, "Find cameras & screens"));
  EXPECT_TRUE(test::eventually([&] { return searches() == 1; }));  // the running search answers the request
  release.set_value();
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(test::toast_texts(view->app()), std::vector<std::string>{"Found 1 camera"});
  EXPECT_FALSE(view->app().probe_asked);
  view->on_exit();
}

TEST_F(SourcesViewTest, HangingSearchIsEndedReportedOnceAndNeverPiledUp) {
  test::ScopedManualClock clock;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  stand_in->hold = [released] { released.wait(); };
  auto view = make();
  // Set before the first frame, since that frame starts the search.
  view->app().ui.sources.search_timeout_s = 0.2;
  gui.frame(*view);
  ASSERT_TRUE(view->app().camera_list_pending.pending());
  // Waits until the thread is really inside the lister, so that the time-out meets a search that
  // hangs and not one yet to begin.
  ASSERT_TRUE(test::eventually([&] { return searches() == 1; }));
  // Past the time-out of 0.2 but well short of the 4.0 between searches, so this frame ends the
  // old search without a new one falling due.
  clock->advance_seconds(0.3);
  gui.frame(*view);  // ended by the time-out
  EXPECT_FALSE(view->app().camera_list_pending.pending());
  ASSERT_EQ(view->app().toasts.size(), 1u);
  EXPECT_TRUE(view->app().toasts[0].error);
  EXPECT_THAT(view->app().toasts[0].text, ::testing::StartsWith("Couldn't look for cameras ("));
  // The stuck thread still runs: later periodic searches wait for it.
  for (int i = 1; i <= 3; ++i) {
    // Five seconds makes a search due in each of these frames; the busy thread alone holds it
    // back.
    clock->advance_seconds(5.0);
    gui.frame(*view);
  }
  EXPECT_EQ(searches(), 1);
  EXPECT_TRUE(view->app().toasts.empty());  // the first report expired; no new one
  release.set_value();
  // Releasing the hook does not end the thread at once. Without this wait the next frame could
  // still find it busy and start nothing, and settle would return with the count still at 1.
  ASSERT_TRUE(test::eventually([&] { return !view->app().ui.sources.search_busy->load(); }));
  clock->advance_seconds(5.0);
  // The released future stays ready, so this search passes the hook without waiting.
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(searches(), 2);
  EXPECT_FALSE(view->app().ui.sources.search_failing);
  view->on_exit();
}

TEST_F(SourcesViewTest, BackToOnePictureClearsTheSecondSourceOfItsOutput) {
  auto view = make();
  ASSERT_TRUE(settle(*view));
  App& app = view->app();
  mirror_off(*app.engine);
  // Target 2 means the stream, which is index 1 in the outputs, as the check on the snapshot below
  // shows.
  show_pip(*app.engine, 2, Background::camera("b|Cam B"), PipLayout::Corner);
  gui.frame(*view);
  EXPECT_TRUE(test::drawn(gui, "Stream: Gradient + Cam B in the corner"));
  ASSERT_TRUE(gui.click(*view, "Back to one picture"));
  const LiveState live = engine_snapshot(*app.engine);
  EXPECT_FALSE(live.outputs[1].pip.has_value());
  view->on_exit();
}

// From the narrowest two-column strip to a wide one, and stacked: every control
// of the preview and the list stays inside the view's scroll area (left of its
// scroll bar), with a camera selected and a corner picture on air.
TEST_F(SourcesViewTest, EveryControlStaysInsideTheViewAtEveryWidth) {
  stand_in->cameras = {{"/dev/video0|Cam A", "Cam A", 0},
                       {"/dev/video1|Balcony camera with a very long name indeed", "Balcony camera with a very long name indeed", 0}};
  auto view = make();
  // The width under test applies to the wrapper's own window, so the App must not draw the view in
  // its centre strip as well.
  view->own_window = true;
  ASSERT_TRUE(settle(*view));
  App& app = view->app();
  app.selected_source = Background::camera("/dev/video0|Cam A");
  mirror_off(*app.engine);
  show_pip(*app.engine, 0, Background::camera("/dev/video1|Balcony camera with a very long name indeed"),
           PipLayout::Corner);
  for (const float width : {340.0f, 420.0f, 560.0f, 600.0f, 640.0f, 700.0f, 850.0f, 1000.0f}) {
    view->width = width;
    gui.frame(*view);
    gui.frame(*view);  // the scroll bar appears from the second frame on
    // Counts the items compared, so that a width at which nothing matched the window filter cannot
    // pass unnoticed.
    std::size_t checked = 0;
    bool back_seen = false;
    for (const ProbedItem& item : gui.probe.items) {
      back_seen |= item.label == "Back to one picture";
      // ImGui names a child window after its parent followed by a slash, so this prefix keeps
      // items in the view's child windows and skips the rest of the App.
      if (item.window.rfind("sources test/", 0) != 0) continue;
      ImGuiWindow* w = ImGui::FindWindowByName(item.window.c_str());
      ASSERT_NE(w, nullptr) << item.window;
      // InnerRect leaves out the scroll bar; half a pixel is allowed for rounding.
      EXPECT_LE(item.max.x, w->InnerRect.Max.x + 0.5f) << item.label << " at a width of " << width;
      EXPECT_GE(item.min.x, w->InnerRect.Min.x - 0.5f) << item.label << " at a width of " << width;
      ++checked;
    }
    EXPECT_TRUE(back_seen) << width;
    EXPECT_GT(checked, 20u) << width;
  }
  view->on_exit();
}

// At 180 the list cannot stand beside a preview of at least 360, so the columns stack. Screen y
// grows downwards, so the tile's top must lie beyond the preview's bottom.
TEST_F(SourcesViewTest, NarrowStripStacksTheColumnsWithoutNegativeSizes) {
  stand_in->cameras = {{"/dev/video0|Cam A", "Cam A", 0}};
  auto view = make();
  view->width = 180.0f;
  view->own_window = true;
  ASSERT_TRUE(settle(*view));
  gui.frame(*view);
  const ProbedItem* tile = gui.probe.find("tile:Cam A");
  ASSERT_NE(tile, nullptr);
  EXPECT_GT(tile->max.x - tile->min.x, 0.0f);
  const ProbedItem* preview = gui.probe.find("No source selected");
  ASSERT_NE(preview, nullptr);
  EXPECT_GT(tile->min.y, preview->max.y);  // the list stands under the preview
  view->on_exit();
}

}  // namespace
}  // namespace vesperine
