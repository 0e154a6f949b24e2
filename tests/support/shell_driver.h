#pragma once
// Runs the App in the real shell (GLFW, OpenGL, Dear ImGui under Xvfb) and, between
// frames, works through a list of steps: each waits until its condition holds,
// then acts. An act may click or type by label through the shell's test input
// (the probe is installed on every frame), or call the App directly. A step may
// ask for a picture of the window, which the results keep in order.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/widgets/probe.h"

namespace vesperine::test {

class ShellDriver final : public GuiApp {
 public:
  struct Step {
    std::string name;
    std::function<bool(App&)> ready;
    std::function<void(App&, GuiContext&)> act;
    bool wants_picture = false;
    // A window that sizes itself to its content is first drawn a frame later.
    int picture_after_frames = 1;
  };

  // What outlives the run (the shell destroys the driver when the window closes).
  struct Results {
    std::vector<WindowPicture> pictures;
    std::string failed_step;
    std::string failure_detail;  // e.g. a label that was not on screen
  };

  ShellDriver(std::unique_ptr<App> app, std::vector<Step> steps, Results& results, double step_limit_s = 60.0);

  void update(GuiContext& gui) override;
  bool update_outputs(GuiContext& gui) override { return app_->update_outputs(gui); }
  void on_exit() override { app_->on_exit(); }
  bool exit_finished() override { return app_->exit_finished(); }

  // Every widget drawn in the last frame (the probe the driver installs).
  static const WidgetProbe& probe();

 private:
  Results& results_;
  std::unique_ptr<App> app_;
  std::vector<Step> steps_;
  double step_limit_s_;
  std::size_t next_ = 0;
  std::optional<double> step_started_s_;
  bool waiting_for_picture_ = false;
  bool picture_next_frame_ = false;
  int picture_in_frames_ = 0;
  std::size_t pictures_wanted_ = 0;
  bool done_ = false;
};

// The main window's title and id, as the program opens it.
WindowOptions main_window_options();

// ---- Acts ----
// A step that waits until the labelled widget is on screen, then clicks it.
ShellDriver::Step click_step(std::string label, bool wants_picture = false);
// The same, only among the widgets of one window (the main window holds many "Save" buttons).
ShellDriver::Step click_in_step(std::string window, std::string label, bool wants_picture = false);
// The same for the first widget whose label starts with `prefix` (labels with a running time).
ShellDriver::Step click_prefix_step(std::string prefix, bool wants_picture = false);
// Clicks the labelled text field, types the text, and presses Enter when asked.
ShellDriver::Step type_step(std::string field_label, std::string text, bool enter);

// Keeps pictures for a look by hand when VESPERINE_TEST_PICTURES names a folder.
void keep_pictures(const std::string& name, const std::vector<WindowPicture>& pictures);

}  // namespace vesperine::test
