// The outputs' pictures between frames: a new picture draws the output windows
// alone, the compositor's re-render of an unchanged scene uploads and draws
// nothing, and without an output window every picture goes to a whole frame.
// The compositor runs for real on the test clock: each step moves the clock on
// and waits for the picture it publishes.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_support.h"
#include "engine/operations.h"
#include "engine/output_renderer.h"
#include "platform/clock.h"
#include "ui_outputs/output_pictures.h"

namespace vesperine {
namespace {

constexpr double kTickS = 1.0 / 30.0;

class OutputPicturesTest : public ::testing::Test {
 protected:
  OutputPicturesTest() {
    clock_.set_seconds(100.0);
    install_test_clock(&clock_);
  }
  ~OutputPicturesTest() override {
    app.reset();  // the compositor stops before the clock goes
    install_test_clock(nullptr);
  }

  void make(std::optional<std::string> projector) {
    LaunchArgs args = test::fresh_args();
    args.projector = std::move(projector);
    AppEnv env = test::quiet_env(dir.path());
    env.renderer = [] { return make_fill_renderer(); };  // each output in its background colour
    app = std::make_unique<App>(gui, std::move(args), std::move(env));
    ASSERT_TRUE(test::eventually([&] { return engine_frames(*app->engine).counter > 0; }));
    gui.frame(*app);
    ASSERT_TRUE(app->textures[0]);
  }

  // Makes a change, moves the clock on and waits for the compositor's picture.
  void publish(double after_s, const std::function<void()>& change) {
    const std::uint64_t before = engine_frames(*app->engine).counter;
    change();
    clock_.advance_seconds(after_s);
    ASSERT_TRUE(test::eventually([&] { return engine_frames(*app->engine).counter != before; }));
  }
  void show_colour(Color c) { show_background(*app->engine, 0, Background::color(c), app->transition); }

  int uploads() { return gui.textures["screen"].uploads + gui.textures["stream"].uploads; }
  bool asked_main_window_within(int ms) {
    return std::any_of(gui.repaint_requests.begin(), gui.repaint_requests.end(), [ms](int r) { return r <= ms; });
  }

  ManualClock clock_;
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
};

TEST_F(OutputPicturesTest, ANewPictureDrawsTheOutputWindowAloneAndAnUnchangedOneNothing) {
  make("window");
  ASSERT_TRUE(gui.outputs[0].open);
  const int uploaded = uploads();
  const std::uint64_t shown = app->ui.outputs.window_pictures[0];
  const std::uint64_t main_frames = gui.frames;

  // Nothing published since the last frame: nothing to upload or draw.
  gui.outputs[0].shown_this_frame = false;
  EXPECT_TRUE(app->update_outputs(gui));
  EXPECT_EQ(uploads(), uploaded);
  ASSERT_EQ(uploaded, 2);
  EXPECT_FALSE(gui.outputs[0].shown_this_frame);

  // A new picture: the in-church picture is uploaded and drawn in the projector
  // window without a frame of the main window, which is asked for soon after
  // and uploads the stream's picture, which only its monitor shows.
  publish(kTickS, [&] { show_colour(Color{200, 20, 30}); });
  gui.repaint_requests.clear();
  EXPECT_TRUE(app->update_outputs(gui));
  EXPECT_EQ(gui.textures["screen"].uploads, 2);
  EXPECT_EQ(gui.textures["stream"].uploads, 1);
  EXPECT_EQ(gui.textures["screen"].pixels[0], 200);
  EXPECT_TRUE(gui.outputs[0].shown_this_frame);
  EXPECT_EQ(app->ui.outputs.window_pictures[0], shown + 1);
  EXPECT_EQ(gui.frames, main_frames);
  EXPECT_TRUE(asked_main_window_within(kMonitorsFollowMs));
  gui.frame(*app);
  EXPECT_EQ(gui.textures["stream"].uploads, 2);
  EXPECT_EQ(gui.textures["stream"].pixels[0], 200);

  // A second later the same pixels again (a change the pictures do not show, as
  // the compositor's regular re-render of an unchanged scene): nothing uploaded;
  // the main window gets its regular frame, which uploads nothing either.
  publish(1.0, [&] { toggle_clean(*app->engine, std::nullopt, 0); });
  EXPECT_FALSE(app->update_outputs(gui));
  gui.frame(*app);
  EXPECT_EQ(uploads(), uploaded + 2);
  EXPECT_EQ(app->ui.outputs.window_pictures[0], shown + 1);

  // A different picture after the same pause is uploaded and shown.
  publish(1.0, [&] { show_colour(Color{10, 20, 220}); });
  EXPECT_TRUE(app->update_outputs(gui));
  EXPECT_EQ(uploads(), uploaded + 3);
  EXPECT_EQ(gui.textures["screen"].pixels[2], 220);
  EXPECT_EQ(app->ui.outputs.window_pictures[0], shown + 2);

  // Pictures a tick apart (a fade) each reach the window.
  for (int i = 1; i <= 5; ++i) {
    publish(kTickS, [&] { show_colour(Color{static_cast<std::uint8_t>(40 * i), 0, 0}); });
    EXPECT_TRUE(app->update_outputs(gui));
  }
  EXPECT_EQ(app->ui.outputs.window_pictures[0], shown + 7);
  EXPECT_EQ(gui.textures["screen"].pixels[0], 200);
}

TEST_F(OutputPicturesTest, WithoutAnOutputWindowEachPictureGoesToAWholeFrame) {
  make(std::nullopt);
  const int uploaded = uploads();
  publish(kTickS, [&] { show_colour(Color{200, 20, 30}); });
  EXPECT_FALSE(app->update_outputs(gui));
  EXPECT_EQ(uploads(), uploaded);
  gui.frame(*app);
  EXPECT_EQ(uploads(), uploaded + 2);
  EXPECT_EQ(gui.textures["stream"].pixels[0], 200);
}

}  // namespace
}  // namespace vesperine
