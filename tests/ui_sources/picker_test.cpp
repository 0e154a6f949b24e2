/*
 * Tests the capture picker, from its label filter to a picked window that becomes the selected
 * source. The fixture gives the App a listing function that counts its calls and can be held on a
 * future, so a test can draw frames while a listing is still waiting. A test that holds the
 * listing sets the future before it makes the view and fulfils the promise before on_exit.
 * Listings finish in their own time, so the tests draw frames until the expected text appears.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/clock.h"
#include "ui_sources/capture_picker.h"
#include "ui_sources/sources_support.h"

namespace vesperine {
namespace {

TEST(PickerFilter, LabelOnlyAndCaseFolded) {
  const CaptureChoice notes{"window:Meeting notes|Meeting notes", "Meeting notes", "Window of firefox", 1};
  const CaptureChoice all{"screen:desktop|All displays", "All displays", "Every monitor together", 0};
  EXPECT_TRUE(matches_kind_and_query(notes, 1, ""));
  EXPECT_TRUE(matches_kind_and_query(notes, 1, lower_case("NOTES")));
  EXPECT_FALSE(matches_kind_and_query(notes, 1, "firefox"));  // the detail is not searched
  EXPECT_FALSE(matches_kind_and_query(notes, 0, ""));
  EXPECT_TRUE(matches_kind_and_query(all, 0, "all"));
  // Accented capitals are folded too, which an ASCII-only lower-casing would leave as they are.
  EXPECT_EQ(lower_case("ÉGLISE Cam"), "église cam");
}

class PickerTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::SourcesViewApp> make(bool with_ffmpeg = true) {
    AppEnv env = test::sources_env(dir.path(), std::make_shared<test::CameraStandIn>(), with_ffmpeg);
    // The function captures the fixture and moves into the App, so the view must not outlive the
    // test object; each test keeps it as a local.
    env.list_capture_choices = [this] {
      std::shared_future<void> wait;
      {
        std::lock_guard lock(mutex);
        ++listings;
        // The future is copied here and waited on after the lock is gone; waiting under the mutex
        // would block listing_count() until the release.
        wait = hold;
      }
      // Without a hold the future has no shared state, and waiting on such a one is undefined.
      if (wait.valid()) wait.wait();
      return CaptureChoices{{{"screen:desktop|All displays", "All displays", "Every monitor together", 0},
                             {"screen:0|Display 1 (main)", "Display 1 (main)", "1920 x 1080", 0},
                             {"window:Meeting notes|Meeting notes", "Meeting notes", "Window of firefox", 1}},
                            kCaptureChoicesNote};
    };
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    return std::make_unique<test::SourcesViewApp>(std::make_unique<App>(gui, args, std::move(env)));
  }
  int listing_count() {
    std::lock_guard lock(mutex);
    return listings;
  }

  test::TempDir dir;
  test::FakeGui gui;
  std::mutex mutex;
  int listings = 0;                // guarded by mutex
  std::shared_future<void> hold;  // guarded by mutex
};

TEST_F(PickerTest, ListsOffTheUiThreadThenFiltersAndPicksAWindow) {
  std::promise<void> release;
  hold = release.get_future().share();
  auto view = make();
  App& app = view->app();
  ASSERT_TRUE(gui.click(*view, "Choose screen or window…"));
  EXPECT_TRUE(app.capture_picker_open);
  gui.frame(*view);  // a new window shows its items from its second frame
  EXPECT_TRUE(test::drawn(gui, "Looking…"));  // frames go on while the listing runs
  EXPECT_FALSE(test::drawn(gui, "All displays"));
  release.set_value();
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return test::drawn(gui, "All displays");
  }));
  EXPECT_TRUE(test::drawn(gui, "Meeting notes")) << ::testing::PrintToString(gui.probe.labels());
  ASSERT_TRUE(gui.type_into(*view, "capture_search", "NOTES", false));
  gui.frame(*view);
  // Neither screen's label contains "notes", so that group is empty while the window stays listed.
  EXPECT_TRUE(test::drawn(gui, "No screens found."));
  EXPECT_FALSE(test::drawn(gui, "All displays"));
  ASSERT_TRUE(gui.click(*view, "Meeting notes"));
  EXPECT_FALSE(app.capture_picker_open);
  const std::string id = "window:Meeting notes|Meeting notes";
  EXPECT_EQ(app.selected_source, Background::camera(id));
  ASSERT_FALSE(app.added_sources.empty());
  EXPECT_EQ(app.added_sources.back(), (SourceChoice{id, "Meeting notes", 1}));
  EXPECT_EQ(std::count_if(app.strip_sources.begin(), app.strip_sources.end(),
                          [&](const SourceChoice& c) { return c.id == id; }),
            1);
  EXPECT_TRUE(app.sources_view_open);
  // Opened again: the search text starts empty; Refresh lists anew.
  ASSERT_TRUE(gui.click(*view, "Choose screen or window…"));
  EXPECT_TRUE(app.capture_search.empty());
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return test::drawn(gui, "Refresh") && !app.ui.sources.capture_listing.pending();
  }));
  ASSERT_TRUE(gui.click(*view, "Refresh"));
  // Two openings and one Refresh make three listings. The count rises on a job's thread, so it is
  // polled.
  EXPECT_TRUE(test::eventually([&] { return listing_count() == 3; }));
  view->on_exit();
}

TEST_F(PickerTest, AListingThatHangsIsEndedAndReported) {
  test::ScopedManualClock clock;
  std::promise<void> release;
  hold = release.get_future().share();
  auto view = make();
  App& app = view->app();
  // Set before the listing starts. The clock is manual, so 0.6 s against this 0.5 s limit ends the
  // job without a real wait.
  app.ui.sources.capture_list_timeout_s = 0.5;
  start_screen_capture(app);
  gui.frame(*view);
  EXPECT_TRUE(test::drawn(gui, "Looking…"));
  clock->advance_seconds(0.6);
  gui.frame(*view);
  gui.frame(*view);
  EXPECT_FALSE(test::drawn(gui, "Looking…"));
  EXPECT_EQ(test::count_toasts(app, "Couldn't list the screens and windows (", true), 1);
  EXPECT_EQ(app.capture_note.rfind("Couldn't list the screens and windows (", 0), 0u);
  EXPECT_TRUE(test::drawn(gui, "No windows found."));
  // The timed-out listing function is still waiting on the future; this lets it go on so that its
  // thread can finish.
  release.set_value();
  view->on_exit();
}

TEST_F(PickerTest, WithoutFfmpegOnlyAToast) {
  auto view = make(false);
  ASSERT_TRUE(gui.click(*view, "Choose screen or window…"));
  EXPECT_FALSE(view->app().capture_picker_open);
  EXPECT_EQ(test::count_toasts(view->app(), "Screen capture needs FFmpeg. Open Stream setup to add it.", true), 1);
  // No listing was even begun: FFmpeg is checked before the choices are asked for.
  EXPECT_EQ(listing_count(), 0);
  view->on_exit();
}

}  // namespace
}  // namespace vesperine
