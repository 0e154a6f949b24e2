// The output windows on the headless shell: which native window each mode asks
// for, the double click, Escape, the close button, the window's own menu, the
// projector's start-up option and a display that goes away.
#include <gtest/gtest.h>

#include "app/app_support.h"
#include "ui_outputs/output_actions.h"
#include "ui_outputs/output_windows.h"

namespace vesperine {
namespace {

using Kind = OutputWindowMode::Kind;

constexpr const char* kTwoMonitors = "0,0,1920,1080,True\n1920,0,1920,1080,False\n";
constexpr const char* kOneMonitor = "0,0,1920,1080,True\n";

class OutputWindowsTest : public ::testing::Test {
 protected:
  // `frame`: draw the first frame (a loaded machine may take longer than a toast lives).
  std::unique_ptr<App> make(std::optional<std::string> projector = std::nullopt, bool frame = true) {
    LaunchArgs args = test::fresh_args();
    args.projector = std::move(projector);
    auto app = std::make_unique<App>(gui, std::move(args), test::quiet_env(dir.path()));
    if (frame) gui.frame(*app);
    return app;
  }
  // Input for an output window, then frames until it is used.
  void in_window(App& app, int i, std::vector<TestInput> frames) {
    for (TestInput& f : frames) gui.outputs[i].input.push_back(std::move(f));
    for (int n = 0; n < 12 && gui.outputs[i].open && !gui.outputs[i].input.empty(); ++n) gui.frame(app);
    gui.frame(app);
  }
  test::TempDir dir;
  test::FakeGui gui;
};

TEST_F(OutputWindowsTest, StartUpOptionsOpenTheInChurchWindowInTheirMode) {
  {
    auto app = make("window");
    ASSERT_TRUE(gui.outputs[0].open);
    EXPECT_EQ(gui.outputs[0].spec.title, "Vesperine · In-church screen");
    EXPECT_EQ(gui.outputs[0].spec.width, 960.0f);
    EXPECT_FALSE(gui.outputs[1].open);
  }
  {
    auto app = make("mini");
    ASSERT_TRUE(gui.outputs[0].open);
    EXPECT_EQ(gui.outputs[0].spec.width, 400.0f);
    EXPECT_EQ(gui.outputs[0].spec.height, 225.0f);
    EXPECT_TRUE(gui.outputs[0].spec.floating);
  }
  {
    gui.monitors = kTwoMonitors;  // the main window stands on the first
    auto app = make("full");
    ASSERT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Full, 1}));
    ASSERT_TRUE(gui.outputs[0].open);
    EXPECT_EQ(gui.outputs[0].spec.x, 1920.0f);
    EXPECT_FALSE(gui.outputs[0].spec.decorated);
  }
  {
    gui.monitors = kOneMonitor;
    auto app = make("full", false);
    EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
    EXPECT_EQ(test::count_toasts(*app, "Only one display found", false), 1);
  }
  {
    // Nothing listed yet and nothing the shell can list: a window, never a guess.
    gui.monitors.reset();
    auto app = make();
    open_projector_output(*app);
    EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
    EXPECT_EQ(test::count_toasts(*app, "Only one display found", false), 1);
    open_projector_output(*app);  // open: the button closes it
    EXPECT_FALSE(app->output_windows[0]);
  }
}

TEST_F(OutputWindowsTest, DoubleClickEscapeAndCloseButton) {
  gui.monitors = kTwoMonitors;
  auto app = make("mini");
  gui.monitors_changed = true;  // the list arrives
  gui.frame(*app);
  const ImVec2 middle(200, 110);
  in_window(*app, 0, double_click_frames(middle));
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Full, 1}));  // projector display 2
  gui.frame(*app);
  EXPECT_EQ(gui.outputs[0].opened, 2);  // a new native window for the new mode
  in_window(*app, 0, double_click_frames(ImVec2(900, 500)));
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));  // a window, not the mini one
  TestInput esc;
  esc.keys = {ImGuiKey_Escape};
  in_window(*app, 0, {esc, TestInput{}});
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));  // Escape in a window does nothing
  apply_output_action(*app, 0, {OutputAction::Kind::Full, 1});
  gui.frame(*app);
  in_window(*app, 0, {esc, TestInput{}});
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
  gui.outputs[0].close_requested = true;
  gui.frame(*app);
  EXPECT_FALSE(app->output_windows[0]);
  gui.frame(*app);
  EXPECT_FALSE(gui.outputs[0].open);
}

TEST_F(OutputWindowsTest, TheWindowsOwnMenuChangesItsMode) {
  auto app = make("window");
  in_window(*app, 0, click_frames(ImVec2(480, 270), true));
  const ProbedItem* mini = gui.outputs[0].probe.find("\u25A3  Mini window (stays on top)");
  ASSERT_NE(mini, nullptr);
  in_window(*app, 0, click_frames(mini->centre()));
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Mini, 0}));
  in_window(*app, 0, click_frames(ImVec2(200, 110), true));
  const ProbedItem* close = gui.outputs[0].probe.find("\u2715  Close output window");
  ASSERT_NE(close, nullptr);
  in_window(*app, 0, click_frames(close->centre()));
  EXPECT_FALSE(app->output_windows[0]);
}

TEST_F(OutputWindowsTest, UnpluggingTheDisplayOfAFullWindowMakesItAWindow) {
  gui.monitors = kTwoMonitors;
  auto app = make("full");
  ASSERT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Full, 1}));
  gui.monitors = kOneMonitor;
  gui.monitors_changed = true;
  gui.frame(*app);
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
  gui.frame(*app);
  EXPECT_TRUE(gui.outputs[0].open);
  EXPECT_EQ(gui.outputs[0].spec.width, 960.0f);
  // Moving the main window onto the projector's display turns its full screen into a window too.
  gui.monitors = kTwoMonitors;
  gui.monitors_changed = true;
  apply_output_action(*app, 0, {OutputAction::Kind::Full, 1});
  gui.frame(*app);
  ASSERT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Full, 1}));
  gui.rect = WindowRect{2000, 50, 1600, 940};
  gui.frame(*app);
  EXPECT_EQ(app->output_windows[0], (OutputWindowMode{Kind::Window, 0}));
  EXPECT_EQ(test::count_toasts(*app, "That is the display Vesperine is on", true), 1);
}

TEST_F(OutputWindowsTest, TheWindowDrawsTheOutputsTexture) {
  auto app = make("window");
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return app->textures[0].has_value();
  }));
  gui.frame(*app);
  // The picture's draw command uses the screen texture.
  ImGuiContext* main = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(gui.outputs[0].imgui);
  bool found = false;
  if (ImDrawData* data = ImGui::GetDrawData()) {
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
        found = found || reinterpret_cast<std::uintptr_t>(cmd.TextureId) == *app->textures[0];
      }
    }
  }
  ImGui::SetCurrentContext(main);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vesperine
