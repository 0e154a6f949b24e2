// The output menus' actions, the window-mode labels, the choice of the
// projector's display and output snapshots, on the headless App.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <cfloat>

#include "app/app_support.h"
#include "engine/operations.h"
#include "ui_outputs/output_actions.h"
#include "ui_outputs/output_monitor.h"
#include "ui_outputs/output_windows.h"

namespace vesperine {
namespace {

using Kind = OutputWindowMode::Kind;

// Every display starts at y = 0, so lists built with this helper are rows of screens placed side
// by side by x.
DisplayInfo display(std::string name, float x, float w = 1920, float h = 1080) {
  return {std::move(name), DisplayRect{x, 0, w, h}};
}
// The first covers x from 0 to 1920 and the second from 1920 to 3840; they share the edge at 1920
// that the tests below probe.
std::vector<DisplayInfo> two_displays() {
  return {display("Display 1 (1920x1080, main)", 0), display("Display 2 (1920x1080)", 1920)};
}

TEST(OutputModeLabel, NamesEachModeAndCutsTheDisplayName) {
  const auto list = two_displays();
  EXPECT_EQ(output_mode_label(std::nullopt, list), "No output window");
  EXPECT_EQ(output_mode_label(OutputWindowMode{Kind::Window, 0}, list), "Open in a window");
  EXPECT_EQ(output_mode_label(OutputWindowMode{Kind::Mini, 0}, list), "Mini window on top");
  EXPECT_EQ(output_mode_label(OutputWindowMode{Kind::Full, 0}, list), "Full screen on Display 1");
  // Index 4 is past the two listed displays, so the label falls back to the number counted from
  // one, "Display 5".
  EXPECT_EQ(output_mode_label(OutputWindowMode{Kind::Full, 4}, list), "Full screen on Display 5");
  // The name is cut at the first separator, here the " ·" before the bracket; a missing rectangle
  // does not matter for the name.
  EXPECT_EQ(display_short_name({{"Left · HDMI (1280x720)", std::nullopt}}, 0), "Left");
  // This text keeps the index as stored, from zero, while the menu label above counts from one.
  EXPECT_EQ(output_mode_text(OutputWindowMode{Kind::Full, 2}), "Full(2)");
}

TEST(DisplayRects, ScaleToPointsAndTheSharedEdgeBelongsToTheFirst) {
  const auto list = two_displays();
  const auto r = display_rect(list, 2.0f, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (DisplayRect{960, 0, 960, 540}));
  // An index past the end gives no rectangle, and so does a placeholder entry in the next line.
  EXPECT_FALSE(display_rect(list, 1.0f, 2));
  EXPECT_FALSE(display_rect(display_names(1, 3), 1.0f, 0));
  // x = 1920 lies on both displays; the lower index wins, and one point further right belongs to
  // the second.
  EXPECT_EQ(display_holding(list, 1.0f, 1920, 500), 0u);
  EXPECT_EQ(display_holding(list, 1.0f, 1921, 500), 1u);
  // A point beyond every display gives nothing rather than the nearest one.
  EXPECT_EQ(display_holding(list, 1.0f, 5000, 500), std::nullopt);
  // A scale below 0.5 counts as 0.5.
  EXPECT_EQ(display_rect(list, 0.1f, 0)->width, 3840.0f);
}

TEST(ChooseProjectorDisplay, NeverCoversTheMainWindowAndWindowsWithOneDisplay) {
  using Toast = ProjectorChoice::Toast;
  // The fallback for every row in which no second, known display exists.
  const OutputWindowMode window{Kind::Window, 0};
  auto full = [](std::size_t d) { return OutputWindowMode{Kind::Full, d}; };
  const auto two = two_displays();
  const std::vector<DisplayInfo> three = {display("Display 1", 0), display("Display 2", 1920),
                                          display("Display 3", 3840)};
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    // Counted from one, as projector numbers are, while main and the expected Full index count
    // from zero: projector 2 with the main window on display 0 gives full(1).
    std::uint64_t wanted;
    // Empty when the main window's place is unknown. With two displays the wanted one is then
    // taken as it is, but a single display still falls back to a window, since it might be the one
    // in use.
    std::optional<std::size_t> main;
    ProjectorChoice expected;
  } cases[] = {
      {"main on the first, projector 2", two, 2, 0, {full(1), Toast::None}},
      {"main on the second, projector 2", two, 2, 1, {full(0), Toast::None}},
      {"projector 5 of three", three, 5, 0, {full(1), Toast::None}},
      {"projector 0 counts as the first", two, 0, 1, {full(0), Toast::None}},
      {"main window place unknown", two, 2, std::nullopt, {full(1), Toast::None}},
      {"one display", {display("Display 1", 0)}, 2, 0, {window, Toast::OneDisplay}},
      {"one display, main place unknown", {display("Display 1", 0)}, 1, std::nullopt, {window, Toast::OneDisplay}},
      {"placeholders before the list arrived", display_names(1, 3), 2, std::nullopt, {window, Toast::OneDisplay}},
      {"no displays", {}, 2, std::nullopt, {window, Toast::OneDisplay}},
  };
  // Rows worth knowing before changing the choice: projector 2 with the main window on index 1
  // moves to index 0, and projector 5 of three gives index 1, not the last display.
  for (const Case& c : cases) {
    EXPECT_EQ(choose_projector_display(c.displays, c.wanted, c.main), c.expected) << c.name;
  }
}

TEST(FitPicture, LetterboxesToSixteenByNine) {
  // Too wide: the height limits the picture, 500 * 16 / 9 = 888.9, and the remaining 111.1 is
  // split into 55.55 on each side. These values are not exact in a float, hence the tolerance.
  const PictureFit wide = fit_picture(ImVec2(1000, 500));
  EXPECT_NEAR(wide.size.x, 888.9f, 0.05f);
  EXPECT_FLOAT_EQ(wide.size.y, 500.0f);
  EXPECT_NEAR(wide.offset.x, 55.55f, 0.05f);
  EXPECT_FLOAT_EQ(wide.offset.y, 0.0f);
  // Too tall: the width limits it, 1000 * 9 / 16 = 562.5, which leaves (700 - 562.5) / 2 = 68.75
  // above and below.
  const PictureFit tall = fit_picture(ImVec2(1000, 700));
  EXPECT_FLOAT_EQ(tall.size.x, 1000.0f);
  EXPECT_FLOAT_EQ(tall.size.y, 562.5f);
  EXPECT_FLOAT_EQ(tall.offset.y, 68.75f);
}

TEST(OutputWindowSpec, SizesAndKindsFollowTheMode) {
  // Window and Mini need no display rectangle; their sizes are fixed, and both 960 by 540 and 400
  // by 225 are 16:9.
  const OutputWindowSpec window = output_window_spec(0, {Kind::Window, 0}, std::nullopt);
  EXPECT_EQ(window.title, "Vesperine · In-church screen");
  EXPECT_EQ(window.width, 960.0f);
  EXPECT_EQ(window.height, 540.0f);
  EXPECT_FALSE(window.floating);
  const OutputWindowSpec mini = output_window_spec(1, {Kind::Mini, 0}, std::nullopt);
  EXPECT_EQ(mini.title, "Vesperine · Live stream");
  EXPECT_EQ(mini.width, 400.0f);
  EXPECT_EQ(mini.height, 225.0f);
  EXPECT_TRUE(mini.floating);
  EXPECT_NE(mini.identity, window.identity);
  // Full takes its place and width from the rectangle passed in, so the x of 1920 puts it on the
  // second display. It has no frame and cannot be resized.
  const OutputWindowSpec full = output_window_spec(0, {Kind::Full, 1}, DisplayRect{1920, 0, 1920, 1080});
  EXPECT_EQ(full.x, 1920.0f);
  EXPECT_EQ(full.width, 1920.0f);
  EXPECT_FALSE(full.decorated);
  EXPECT_FALSE(full.resizable);
  EXPECT_TRUE(full.floating);
}

TEST(SnapshotNames, FirstKeepsTheExactNameLaterOnesAreNumbered) {
  test::TempDir dir;
  // Output 1 is named "Stream" and output 0, below, "Screen".
  EXPECT_EQ(snapshot_file_name(1, "2026-04-05 10-31-07"), "Stream snapshot 2026-04-05 10-31-07.png");
  const std::string name = snapshot_file_name(0, "2026-04-05 10-31-07");
  EXPECT_EQ(free_snapshot_path(dir.path(), name, {}), dir.path() / name);
  // Any file of that name is enough to make it taken; the content is not looked at.
  test::write_file(dir.path() / name, "x");
  EXPECT_EQ(free_snapshot_path(dir.path(), name, {}).filename(), "Screen snapshot 2026-04-05 10-31-07 (2).png");
  // The third argument lists paths already promised but not yet on disk. Number 2 exists only in
  // that list, and it is skipped all the same, so the result is number 3.
  EXPECT_EQ(free_snapshot_path(dir.path(), name, {dir.path() / "Screen snapshot 2026-04-05 10-31-07 (2).png"})
                .filename(),
            "Screen snapshot 2026-04-05 10-31-07 (3).png");
}

// The folder and the fake GUI belong to the fixture, so they outlive the App that each test holds
// as a local.
class OutputActionsTest : public ::testing::Test {
 protected:
  // One frame is drawn before the App is handed out, so tests start from an app that has run once.
  std::unique_ptr<App> make(LaunchArgs args = test::fresh_args()) {
    auto app = std::make_unique<App>(gui, std::move(args), test::quiet_env(dir.path()));
    gui.frame(*app);
    return app;
  }
  void set_displays(App& app, std::vector<DisplayInfo> list) { app.display_list = std::move(list); }
  // A snapshot needs a picture, so this waits until the engine has counted its first one. A failed
  // ASSERT leaves only this helper; the test itself goes on.
  void wait_for_picture(App& app) {
    ASSERT_TRUE(test::eventually([&] { return engine_frames(*app.engine).counter > 0; }));
  }
  // Each try draws a frame and then reads the number of pending snapshots, so at least one frame
  // runs even when nothing is pending. Files and toasts of a snapshot are checked only after this.
  void drain_jobs(App& app) {
    ASSERT_TRUE(test::eventually([&] {
      gui.frame(app);
      return app.ui.outputs.snapshots_pending == 0;
    }));
  }
  test::TempDir dir;
  test::FakeGui gui;
};

TEST_F(OutputActionsTest, FullOnTheMainWindowsDisplayOpensAWindowWithAnErrorToast) {
  auto app = make();
  set_displays(*app, two_displays());
  app->window_rect = WindowRect{100, 100, 1600, 940};  // on the first display
  apply_output_action(*app, 0, {OutputAction::Kind::Full, 0});
  // The request is turned into an ordinary window, not dropped: the user still gets an output, and
  // the main window stays uncovered.
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
  EXPECT_EQ(test::count_toasts(*app, "That is the display Vesperine is on", true), 1);
  // The second display does not hold the main window, so Full is kept as asked.
  apply_output_action(*app, 1, {OutputAction::Kind::Full, 1});
  EXPECT_EQ(app->output_windows[1], (OutputWindowMode{Kind::Full, 1}));
  apply_output_action(*app, 1, {OutputAction::Kind::Close, 0});
  EXPECT_FALSE(app->output_windows[1]);
}

TEST_F(OutputActionsTest, TextAndBlackActOnTheRightOutputInBothPictureModes) {
  auto app = make();
  // "Same picture": the stream's Black flips the screen, which both show.
  apply_output_action(*app, 1, {OutputAction::Kind::ToggleBlack, 0});
  LiveState live = engine_snapshot(*app->engine);
  EXPECT_TRUE(live.outputs[0].black);
  // Pressed a second time to take the black off again before the next part.
  apply_output_action(*app, 1, {OutputAction::Kind::ToggleBlack, 0});
  // Different pictures: "Clear text" on the screen clears only the screen, whatever "Clicks go to" says.
  mirror_off(*app->engine);
  // 2 sends slides to the stream alone, which gives it a slide of its own before the screen is
  // cleared.
  app->place = 2;
  goto_slide(*app, 0);  // shown on the stream only
  app->place = 0;
  goto_slide(*app, 1);
  // Without a slide on the screen at this point, the check that "Clear text" removed it would pass
  // for nothing.
  ASSERT_TRUE(engine_snapshot(*app->engine).outputs[0].slide);
  apply_output_action(*app, 0, {OutputAction::Kind::ClearText, 0});
  live = engine_snapshot(*app->engine);
  EXPECT_FALSE(live.outputs[0].slide);
  EXPECT_TRUE(live.outputs[1].slide);
  // The mark of the shown slide goes too, although the stream still has a slide on air.
  EXPECT_FALSE(app->shown_slide);
  apply_output_action(*app, 1, {OutputAction::Kind::ToggleClean, 0});
  live = engine_snapshot(*app->engine);
  EXPECT_TRUE(live.outputs[1].clean);
  EXPECT_FALSE(live.outputs[0].clean);
}

TEST_F(OutputActionsTest, LiveAsksForConfirmationWhileStreamingAndGoesLiveOtherwise) {
  auto app = make();
  apply_output_action(*app, 1, {OutputAction::Kind::Live, 0});
  EXPECT_FALSE(app->confirm_end_open);
  EXPECT_EQ(test::count_toasts(*app, "Vesperine needs FFmpeg to stream", true), 1);  // go_live refused it
  // Putting a session straight into the app makes it count as streaming, so the same action takes
  // the other path without FFmpeg.
  app->live_session = test::standing_session(StreamPhase::Live);
  apply_output_action(*app, 1, {OutputAction::Kind::Live, 0});
  EXPECT_TRUE(app->confirm_end_open);
  EXPECT_TRUE(app->live_session);  // nothing ends before the answer
  // Both are put back so that Record is tried on an app that is not streaming and has no question
  // open.
  app->live_session.reset();
  app->confirm_end_open = false;
  apply_output_action(*app, 1, {OutputAction::Kind::Record, 0});
  EXPECT_EQ(test::count_toasts(*app, "Recording needs FFmpeg", true), 1);
}

TEST_F(OutputActionsTest, TwoSnapshotsInOneSecondKeepBothAsPngsOfTheOutputSize) {
  auto app = make();
  // Neither "new" nor "recordings" exists yet, so saving has to create both levels.
  app->settings.record_dir = (dir.path() / "new" / "recordings").string();
  wait_for_picture(*app);
  // Pinned to one second: both names come from the same local time.
  std::string first_name;
  // File names carry whole seconds. If the clock moves on between the two saves, their names
  // differ without any numbering, so the pair is tried again, up to five times. Files left by an
  // earlier try do no harm: the plain name and number 2 still exist for the second that counts.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string before = local_time_text("%Y-%m-%d %H-%M-%S");
    save_output_snapshot(*app, 0);
    // Saved again at once, with no frame between: the first file may not be on disk yet, but its
    // name must already count as taken.
    save_output_snapshot(*app, 0);
    if (local_time_text("%Y-%m-%d %H-%M-%S") == before) {
      first_name = snapshot_file_name(0, before);
      break;
    }
  }
  // Still empty if all five tries straddled a change of second; the paths below would then be
  // meaningless.
  ASSERT_FALSE(first_name.empty());
  drain_jobs(*app);
  const std::filesystem::path folder = dir.path() / "new" / "recordings";
  const std::filesystem::path first = folder / first_name;
  // stem() drops ".png", so the number goes before the extension.
  const std::filesystem::path second = folder / (first.stem().string() + " (2).png");
  const Frames frames = engine_frames(*app->engine);
  for (const auto& p : {first, second}) {
    int w = 0, h = 0, n = 0;
    // stbi_info reads only the size and channel count without decoding the pixels; four channels
    // means the PNG keeps alpha.
    ASSERT_TRUE(stbi_info(p.string().c_str(), &w, &h, &n)) << p;
    EXPECT_EQ(static_cast<std::uint32_t>(w), frames.width);
    EXPECT_EQ(static_cast<std::uint32_t>(h), frames.height);
    EXPECT_EQ(n, 4);
  }
  EXPECT_EQ(test::count_toasts(*app, "Saved " + first.string(), false), 1);
}

TEST_F(OutputActionsTest, ASnapshotWithoutAUsableFolderIsRefusedNeverWrittenHere) {
  auto app = make();
  wait_for_picture(*app);
  const auto here = std::filesystem::current_path();
  // Counts the PNG files directly in the working directory, adding 1 for each match. Comparing
  // counts tolerates pictures that were there before the test.
  auto pngs_here = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(here)) n += e.path().extension() == ".png";
    return n;
  };
  const int before = pngs_here();
  // Both an empty setting and a relative one would resolve against the working directory, so both
  // are refused. The toast is expected straight after the call, with no frames drawn.
  for (const std::string& dir_text : {std::string(), std::string("relative/folder")}) {
    // Cleared in each round, so that a count of 1 belongs to this folder setting alone.
    app->toasts.clear();
    app->settings.record_dir = dir_text;
    save_output_snapshot(*app, 1);
    EXPECT_EQ(test::count_toasts(*app, "Couldn't save the picture", true), 1) << dir_text;
  }
  // A folder that cannot be made (a file stands in its place).
  test::write_file(dir.path() / "blocked", "x");
  app->toasts.clear();
  app->settings.record_dir = (dir.path() / "blocked" / "sub").string();
  save_output_snapshot(*app, 1);
  // Here the path is absolute, so the failure may only show once the job has run; the toast is
  // looked for after the queue is empty.
  drain_jobs(*app);
  EXPECT_EQ(test::count_toasts(*app, "Couldn't save the picture", true), 1);
  EXPECT_EQ(pngs_here(), before);
  // A refusal must come before any folder is created, or the relative path would leave one behind.
  EXPECT_FALSE(std::filesystem::exists(here / "relative"));
}

// At the smallest main window, where the monitors are narrowest, each status
// text is drawn whole or in a shorter form, never cut, and inside its card; the
// whole text stands wherever it fits, and at the default size it always does.
TEST_F(OutputActionsTest, MonitorStatusTextsAreNeverCutWhereAShortFormFits) {
  auto app = make();
  set_displays(*app, two_displays());
  struct State {
    std::optional<OutputWindowMode> window;
    bool live;
  };
  // Every kind of window appears, with and without streaming between them, because both change how
  // long the status text is.
  const State states[] = {{std::nullopt, false},
                          {std::nullopt, true},
                          {OutputWindowMode{Kind::Window, 0}, false},
                          {OutputWindowMode{Kind::Mini, 0}, true},
                          {OutputWindowMode{Kind::Full, 1}, false},
                          {OutputWindowMode{Kind::Full, 1}, true}};
  for (const ImVec2 size : {ImVec2(1180, 720), ImVec2(1600, 940)}) {
    ImGui::GetIO().DisplaySize = size;
    for (const State& k : states) {
      app->output_windows = {k.window, k.window};
      app->live_session = k.live ? test::standing_session(StreamPhase::Live) : nullptr;
      // Two frames after each change, because ImGui layouts can depend on sizes measured in the
      // frame before; the probe is read after the second.
      gui.frame(*app);
      gui.frame(*app);
      for (int i : {0, 1}) {
        // The forms run from the whole text to shorter ones, so front() is the whole text and the
        // search below takes the longest one that was drawn.
        const std::vector<std::string> forms = monitor_status_forms(i, k.window, two_displays(), k.live);
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + " wide, monitor " + std::to_string(i) + ": " +
                     forms.front());
        // The picture's left and right edges stand for the inside of the card: the text must lie
        // between them.
        const ProbedItem* picture = gui.probe.find_in("central", i == 0 ? "screen monitor" : "stream monitor");
        ASSERT_NE(picture, nullptr);
        const ProbedItem* shown = nullptr;
        for (const std::string& form : forms) {
          if (shown == nullptr) shown = gui.probe.find_in("central", form);
        }
        ASSERT_NE(shown, nullptr) << ::testing::PrintToString(gui.probe.labels());
        EXPECT_GE(shown->min.x, picture->min.x);
        EXPECT_LE(shown->max.x, picture->max.x);
        const float card_inner = picture->max.x - picture->min.x;
        ImFont* font = font_for(Family::Body, 12.0f);
        // Measures the whole text at the font's own size on one line: FLT_MAX sets no width limit
        // and 0 turns wrapping off.
        const float whole = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, forms.front().c_str()).x;
        // The whole text is demanded at 1600 wide, or wherever it fits with 8 points to spare. If
        // it fits by less than that, either form passes, so the test does not hang on the exact
        // margin.
        if (size.x == 1600.0f || whole + 8.0f <= card_inner) {
          EXPECT_EQ(shown->label, forms.front());
        }
      }
    }
  }
  // The last state in the table is a live one, so the session is still set when the loops end.
  app->live_session.reset();
}

}  // namespace
}  // namespace vesperine
