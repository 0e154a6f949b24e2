#include "support/shell_driver.h"

#include <cstdlib>
#include <memory>

#include "platform/clock.h"

namespace vesperine::test {

namespace {

// The probe lives as long as the program: the shell's ImGui context points at
// it through the theme, and a driver is made per run.
WidgetProbe& shared_probe() {
  static WidgetProbe probe;
  return probe;
}

const ProbedItem* find_prefix(std::string_view prefix) {
  for (const ProbedItem& item : shared_probe().items) {
    if (item.visible && item.label.starts_with(prefix)) return &item;
  }
  return nullptr;
}

// Ready once the item has been drawn at the same place in two frames in a row:
// a window that sizes itself to its content (a dialog) moves on its first frames.
std::function<bool(App&)> steady(std::function<const ProbedItem*()> find) {
  auto last = std::make_shared<std::optional<ImVec2>>();
  return [find, last](App&) {
    const ProbedItem* item = find();
    if (item == nullptr) {
      last->reset();
      return false;
    }
    const ImVec2 at = item->centre();
    const bool same = *last && (*last)->x == at.x && (*last)->y == at.y;
    *last = at;
    return same;
  };
}

}  // namespace

const WidgetProbe& ShellDriver::probe() { return shared_probe(); }

ShellDriver::ShellDriver(std::unique_ptr<App> app, std::vector<Step> steps, Results& results, double step_limit_s)
    : results_(results), app_(std::move(app)), steps_(std::move(steps)), step_limit_s_(step_limit_s) {}

void ShellDriver::update(GuiContext& gui) {
  install_widget_probe(&shared_probe());
  app_->update(gui);
  gui.repaint_after_ms(30);
  if (std::optional<WindowPicture> p = gui.take_window_picture()) results_.pictures.push_back(std::move(*p));
  if (done_) return;
  // The picture shows the frame after the step acted, so what it changed is drawn.
  if (picture_in_frames_ > 0 && --picture_in_frames_ > 0) return;
  if (picture_next_frame_) {
    picture_next_frame_ = false;
    gui.request_window_picture();
    waiting_for_picture_ = true;
    ++pictures_wanted_;
    return;
  }
  if (waiting_for_picture_ && results_.pictures.size() < pictures_wanted_) return;
  waiting_for_picture_ = false;
  if (next_ >= steps_.size()) {
    done_ = true;
    gui.close_window();
    return;
  }
  Step& step = steps_[next_];
  if (!step_started_s_) step_started_s_ = clock_seconds();
  if (!step.ready(*app_)) {
    if (clock_seconds() - *step_started_s_ > step_limit_s_) {
      results_.failed_step = step.name;
      results_.failure_detail.clear();
      for (const std::string& label : shared_probe().labels()) results_.failure_detail += label + "\n";
      done_ = true;
      gui.close_window();
    }
    return;
  }
  if (step.act) step.act(*app_, gui);
  picture_next_frame_ = step.wants_picture;
  // A click takes a few frames of input; the picture comes after them.
  picture_in_frames_ = step.wants_picture ? step.picture_after_frames + 4 : 0;
  ++next_;
  step_started_s_.reset();
}

ShellDriver::Step click_step(std::string label, bool wants_picture) {
  return {"click " + label, steady([label] { return shared_probe().find(label); }),
          [label](App&, GuiContext& gui) { gui.queue_test_input(click_frames(shared_probe().find(label)->centre())); },
          wants_picture};
}

ShellDriver::Step click_in_step(std::string window, std::string label, bool wants_picture) {
  auto find = [window, label] { return shared_probe().find_in(window, label); };
  return {"click " + label + " in " + window, steady(find),
          [find](App&, GuiContext& gui) { gui.queue_test_input(click_frames(find()->centre())); }, wants_picture};
}

ShellDriver::Step click_prefix_step(std::string prefix, bool wants_picture) {
  return {"click " + prefix + "…", steady([prefix] { return find_prefix(prefix); }),
          [prefix](App&, GuiContext& gui) { gui.queue_test_input(click_frames(find_prefix(prefix)->centre())); },
          wants_picture};
}

ShellDriver::Step type_step(std::string field_label, std::string text, bool enter) {
  return {"type into " + field_label, steady([field_label] { return shared_probe().find(field_label); }),
          [field_label, text, enter](App&, GuiContext& gui) {
            gui.queue_test_input(click_frames(shared_probe().find(field_label)->centre()));
            gui.queue_test_input(typing_frames(text, enter));
          }};
}

void keep_pictures(const std::string& name, const std::vector<WindowPicture>& pictures) {
  const char* dir = std::getenv("VESPERINE_TEST_PICTURES");
  if (dir == nullptr) return;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    write_window_picture(std::filesystem::path(dir) / (name + "_" + std::to_string(i) + ".png"), pictures[i]);
  }
}

WindowOptions main_window_options() {
  WindowOptions options;
  options.title = "Vesperine: church live & projection";
  options.app_id = "vesperine";
  return options;
}

}  // namespace vesperine::test
