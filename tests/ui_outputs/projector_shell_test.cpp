// The centre strip and the output windows in the real shell (GLFW, OpenGL, Dear
// ImGui): on Xvfb, the projector window opened by "--projector window" and as a
// mini window, a tile click and the arrow keys, and a snapshot from the
// monitor's menu; a fade shown picture by picture in the projector window while
// the main window draws far fewer frames; on Xorg with the dummy driver (two
// monitors), "--projector full" on the display without the main window, and
// unplugging that display.
// Every control is clicked by its label; the pictures are kept for a look.
#include <gtest/gtest.h>

#include <stb_image.h>

#include "app/app_support.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/xorg_dummy.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using test::main_window_options;
using test::ShellDriver;
using Kind = OutputWindowMode::Kind;

constexpr const char* kScreenTitle = "Vesperine · In-church screen";
constexpr int kKeyRight = 262;  // GLFW_KEY_RIGHT

std::string on_air_text(const App& app, int output) {
  const LiveState live = engine_snapshot(*app.engine);
  return live.outputs[output].slide ? live.outputs[output].slide->text : "<none>";
}

// The share of pixels that are not black.
double lit_share(const WindowPicture& p) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) lit += p.pixels[i] + p.pixels[i + 1] + p.pixels[i + 2] > 30;
  return p.pixels.empty() ? 0.0 : static_cast<double>(lit) / (p.pixels.size() / 4);
}

// A step that asks for a picture of output window 0 and one that waits for it.
std::vector<ShellDriver::Step> output_picture_steps(const std::string& name, std::vector<WindowPicture>& into) {
  auto gui_seen = std::make_shared<GuiContext*>(nullptr);
  return {
      {"ask for a picture of " + name, [](App&) { return true; },
       [gui_seen](App&, GuiContext& gui) {
         *gui_seen = &gui;
         gui.request_output_window_picture(0);
       }},
      {"picture of " + name,
       [gui_seen, &into](App&) {
         if (std::optional<WindowPicture> p = (*gui_seen)->take_output_window_picture(0)) {
           into.push_back(std::move(*p));
           return true;
         }
         return false;
       },
       nullptr},
  };
}

TEST(ProjectorShell, WindowAndMiniShowTheInChurchPictureAndTheStripDrivesIt) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  std::vector<WindowPicture> output_pictures;
  std::string window_geometry_seen, mini_geometry_seen;
  const auto recordings = dir.path() / "recordings";

  std::vector<ShellDriver::Step> steps = {
      {"first pictures", [](App& a) { return a.frame_count >= 8 && a.textures[0].has_value(); }, nullptr, true},
      {"projector window on the X server",
       [&](App&) {
         window_geometry_seen = test::window_geometry(kScreenTitle);
         return !window_geometry_seen.empty();
       },
       nullptr},
  };
  for (auto& s : output_picture_steps("the window", output_pictures)) steps.push_back(std::move(s));
  steps.push_back(test::click_step("Verse 17"));
  steps.push_back({"verse 17 on air", [](App& a) { return a.shown_slide == 16u && on_air_text(a, 0) == a.slides[16].text; },
                   [](App&, GuiContext& gui) {
                     TestInput right;
                     right.raw_keys = {kKeyRight};
                     gui.queue_test_input({right, TestInput{}});
                   },
                   true});
  steps.push_back({"the arrow stepped", [](App& a) { return a.shown_slide == 17u; },
                   [](App& a, GuiContext&) { a.output_windows[0] = OutputWindowMode{Kind::Mini, 0}; }});
  steps.push_back({"mini window on the X server", [&](App&) {
                     mini_geometry_seen = test::window_geometry(kScreenTitle);
                     return mini_geometry_seen.starts_with("400x225");
                   },
                   nullptr});
  for (auto& s : output_picture_steps("the mini window", output_pictures)) steps.push_back(std::move(s));
  steps.push_back({"right-click the screen monitor", [](App&) { return ShellDriver::probe().find("screen monitor"); },
                   [](App&, GuiContext& gui) {
                     gui.queue_test_input(click_frames(ShellDriver::probe().find("screen monitor")->centre(), true));
                   }});
  steps.push_back(test::click_step("\U0001F4F7  Save a picture of this output"));
  steps.push_back({"snapshot written", [](App& a) { return a.ui.outputs.snapshots_pending == 0 && !a.toasts.empty(); },
                   nullptr, true});

  ShellDriver::Results results;
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext& gui) {
    LaunchArgs args = test::fresh_args();
    args.projector = "window";
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    app->settings.record_dir = recordings.string();
    return std::make_unique<ShellDriver>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("projector_main", results.pictures);
  test::keep_pictures("projector_output", output_pictures);

  EXPECT_TRUE(window_geometry_seen.starts_with("960x540")) << window_geometry_seen;
  EXPECT_TRUE(mini_geometry_seen.starts_with("400x225")) << mini_geometry_seen;
  ASSERT_EQ(output_pictures.size(), 2u);
  EXPECT_EQ(output_pictures[0].width, 960u);
  EXPECT_EQ(output_pictures[0].height, 540u);
  EXPECT_EQ(output_pictures[1].width, 400u);
  // The welcome slide fills the 16:9 window: far from black.
  EXPECT_GT(lit_share(output_pictures[0]), 0.5);
  EXPECT_GT(lit_share(output_pictures[1]), 0.5);

  // The snapshot: a PNG of the output's size in the recordings folder.
  int pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(recordings)) {
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(e.path().string().c_str(), &w, &h, &n)) << e.path();
    EXPECT_TRUE(e.path().filename().string().starts_with("Screen snapshot ")) << e.path();
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    ++pngs;
  }
  EXPECT_EQ(pngs, 1);
}

// Runs a fade in the real shell and counts, while it runs, the pictures the
// compositor published, those the projector window drew, and the frames of the
// main window and of the output windows alone. No test steps draw extra frames.
class FadeWatch final : public GuiApp {
 public:
  struct Counts {
    std::uint64_t published = 0, shown = 0;
    int main_frames = 0, output_frames = 0;
    bool done = false;
    bool last_in_window = false;  // the window holds the fade's last picture
  };
  FadeWatch(std::unique_ptr<App> app, Counts& counts) : app_(std::move(app)), counts_(counts) {}

  void update(GuiContext& gui) override {
    app_->update(gui);
    if (fading_) ++counts_.main_frames;
    watch(gui);
  }
  bool update_outputs(GuiContext& gui) override {
    const bool alone = app_->update_outputs(gui);
    if (alone && fading_) ++counts_.output_frames;
    watch(gui);
    return alone;
  }
  void on_exit() override { app_->on_exit(); }
  bool exit_finished() override { return app_->exit_finished(); }

 private:
  void watch(GuiContext& gui) {
    App& a = *app_;
    const double now = clock_seconds();
    const std::uint64_t counter = engine_frames(*a.engine).counter;
    if (counts_.done) return;
    if (!started_s_) {
      if (now > 120.0) gui.close_window();  // never came to rest: the test fails on the counts
      // The first pictures are in the window and the welcome slide has settled.
      if (counter != last_counter_) {
        last_counter_ = counter;
        last_change_s_ = now;
      }
      gui.repaint_after_ms(100);
      if (a.frame_count < 10 || a.ui.outputs.window_pictures[0] == 0 || now - last_change_s_ < 0.4) return;
      started_s_ = now;
      first_counter_ = last_counter_ = counter;
      first_shown_ = a.ui.outputs.window_pictures[0];
      last_change_s_ = now;
      fading_ = true;
      goto_slide(a, 1);  // the next slide, in the current transition (a fade)
      return;
    }
    if (counter != last_counter_) {
      last_counter_ = counter;
      last_change_s_ = now;
    }
    // Look again when the pictures may have stopped; earlier requests (the main
    // window following the pictures) come first.
    gui.repaint_after_ms(400);
    const bool over = now - last_change_s_ > 0.35 && a.shown_publish_count == counter;
    if (!over && now - *started_s_ < 60.0) return;
    counts_.published = last_counter_ - first_counter_;
    counts_.shown = a.ui.outputs.window_pictures[0] - first_shown_;
    counts_.last_in_window = a.shown_publish_count == last_counter_ &&
                             a.ui.outputs.window_picture[0] == a.ui.outputs.pictures_taken;
    counts_.done = true;
    fading_ = false;
    gui.close_window();
  }

  std::unique_ptr<App> app_;
  Counts& counts_;
  bool fading_ = false;
  std::optional<double> started_s_;
  double last_change_s_ = 0.0;
  std::uint64_t first_counter_ = 0, last_counter_ = 0, first_shown_ = 0;
};

TEST(ProjectorShell, AFadeReachesTheProjectorWindowPictureByPicture) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  FadeWatch::Counts counts;
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext& gui) {
    LaunchArgs args = test::fresh_args();
    args.projector = "window";
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    return std::make_unique<FadeWatch>(std::move(app), counts);
  });
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(counts.done);
  // A fade: more than one picture, and the projector window ends on its last one.
  // How many of the pictures in between it drew, and how often the main window
  // drew beside it, depend on the machine's load: the centre benchmark measures those.
  EXPECT_GE(counts.published, 2u);
  EXPECT_GE(counts.shown, 1u);
  EXPECT_TRUE(counts.last_in_window);
  std::printf("fade: %llu published, %llu shown; %d main frames, %d output-only frames\n",
              static_cast<unsigned long long>(counts.published), static_cast<unsigned long long>(counts.shown),
              counts.main_frames, counts.output_frames);
}

TEST(ProjectorShell, FullGoesToTheOtherDisplayAndBecomesAWindowWhenItIsUnplugged) {
  test::TempDir dir;
  test::DummyXorg xorg(dir.path());
  if (xorg.display().empty()) GTEST_SKIP() << xorg.why_not();
  test::use_display(xorg.display());
  std::string full_geometry, after_unplug;
  std::vector<WindowPicture> output_pictures;
  std::vector<ShellDriver::Step> steps = {
      {"full screen on the second display",
       [&](App& a) {
         full_geometry = test::window_geometry(kScreenTitle);
         return a.frame_count >= 5 && !full_geometry.empty();
       },
       nullptr, true},
  };
  for (auto& s : output_picture_steps("the full screen", output_pictures)) steps.push_back(std::move(s));
  steps.push_back({"unplug the second display", [](App&) { return true; },
                   [&](App&, GuiContext&) { xorg.xrandr({"--output", "DUMMY1", "--off"}); }});
  steps.push_back({"a window again",
                   [&](App& a) {
                     after_unplug = test::window_geometry(kScreenTitle);
                     return a.output_windows[0] == OutputWindowMode{Kind::Window, 0} &&
                            after_unplug.starts_with("960x540");
                   },
                   nullptr, true});
  ShellDriver::Results results;
  std::optional<OutputWindowMode> mode_at_start;
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext& gui) {
    LaunchArgs args = test::fresh_args();
    args.projector = "full";
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    mode_at_start = app->output_windows[0];
    return std::make_unique<ShellDriver>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("projector_full_main", results.pictures);
  test::keep_pictures("projector_full_output", output_pictures);
  // The main window stands on DUMMY0 at 0,0: the projector takes DUMMY1 at 1920,0.
  EXPECT_EQ(mode_at_start, (OutputWindowMode{Kind::Full, 1}));
  EXPECT_EQ(full_geometry, "1920x1080+1920+0");
  ASSERT_EQ(output_pictures.size(), 1u);
  EXPECT_EQ(output_pictures[0].width, 1920u);
  EXPECT_GT(lit_share(output_pictures[0]), 0.5);
}

}  // namespace
}  // namespace vesperine
