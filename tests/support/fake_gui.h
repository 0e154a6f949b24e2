#pragma once
// A GUI context for tests: the per-frame update runs headless through it. It
// owns a Dear ImGui context (fonts baked on the CPU, nothing drawn), keeps the
// uploaded textures in memory, and lets the test set the keys, drop files,
// place the window and hand over a window picture.

#include <cstdint>
#include <filesystem>
#include <deque>
#include <utility>
#include <map>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui.h"
#include "app/key_input.h"
#include "app/theme.h"

struct ImGuiContext;

namespace vesperine::test {

class FakeGui final : public GuiContext {
 public:
  struct Texture {
    std::uint64_t id = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    int uploads = 0;
  };

  FakeGui();
  ~FakeGui() override;
  FakeGui(const FakeGui&) = delete;
  FakeGui& operator=(const FakeGui&) = delete;

  // One frame: new ImGui frame, the app's update, end of frame. The keys set
  // for the frame are cleared afterwards; dropped files are taken by the app.
  void frame(GuiApp& app);

  // ---- GuiContext ----
  std::uint64_t upload_texture(const std::string& name, const std::uint8_t* rgba, std::uint32_t width,
                               std::uint32_t height) override;
  std::uint64_t texture(const std::string& name) const override;
  void forget_texture(const std::string& name) override;
  void repaint_after_ms(int ms) override;
  std::shared_ptr<RepaintSignal> repaint_signal() override;
  std::vector<std::filesystem::path> take_dropped_files() override;
  void request_window_picture() override { ++picture_requests; }
  std::optional<WindowPicture> take_window_picture() override;
  void close_window() override { closed = true; }
  void fail_run(std::string why) override { failure = std::move(why); }
  std::uint64_t frame_number() const override { return frames; }
  float pixels_per_point() const override { return scale; }
  // What the test set, together with what the queued keys and typing did in ImGui.
  InputSnapshot input() const override;
  std::optional<WindowRect> window_rect() const override { return rect; }
  void queue_test_input(std::vector<TestInput> frames) override;
  bool begin_output_window(int index, const OutputWindowSpec& spec) override;
  void end_output_window(int index) override;
  bool output_window_close_requested(int index) const override { return outputs[index & 1].close_requested; }
  std::optional<std::string> monitor_lines() const override { return monitors; }
  bool take_monitors_changed() override { return std::exchange(monitors_changed, false); }

  // ---- Clicks by label ----
  // The probe every shared widget reports to; installed once the App has set up its theme.
  WidgetProbe probe;
  // Draws frames until the labelled widget has been drawn (at most a few), then
  // clicks it through ImGui's input and draws the click's frames. False when no
  // widget has that label (the test should fail with probe.labels()).
  bool click(GuiApp& app, std::string_view label, std::size_t nth = 0);
  // The same, only among the widgets of one window (its name; child windows count
  // as inside it): the main window holds many "Show", "Save" and "Edit" buttons.
  bool click_in(GuiApp& app, std::string_view window, std::string_view label, std::size_t nth = 0);
  bool right_click(GuiApp& app, std::string_view label, std::size_t nth = 0);
  // Clicks a labelled text field, types into it, and presses Enter when asked.
  bool type_into(GuiApp& app, std::string_view label, const std::string& text, bool enter);
  // Draws frames until the queued input is used up.
  void run_input(GuiApp& app);

  // ---- What the test sets ----
  InputSnapshot keys;                         // for the next frame only
  // Key events as the window system reports them (codes as in io.KeyMap; letters
  // by their upper-case ASCII code), handed to the frames as the real shell does.
  KeyQueue key_events;
  std::vector<std::filesystem::path> dropped;  // taken by the next frame
  std::optional<WindowRect> rect = WindowRect{0, 0, 1600, 940};
  float scale = 1.0f;
  // The monitors the window system would list (none: the shell cannot list them),
  // and whether they changed since the last frame.
  std::optional<std::string> monitors;
  bool monitors_changed = false;

  // ---- Output windows ----
  // Each has an ImGui context of its own sharing the atlas, as in the real shell.
  struct OutputWindow {
    bool open = false;
    OutputWindowSpec spec;
    int opened = 0;                // native windows made (a new identity makes a new one)
    bool close_requested = false;  // set by the test: the window's close button
    std::deque<TestInput> input;   // one entry per frame, applied in that window
    bool shown_this_frame = false;
    WidgetProbe probe;             // what its content drew in the last frame
    ImGuiContext* imgui = nullptr;
    ThemeFonts theme;              // the main window's fonts, this window's probe
  };
  OutputWindow outputs[2];
  // Delivered on the frame after the App asks for it (the shell reads the
  // back buffer after drawing).
  WindowPicture picture{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 100)};

  // ---- What the test reads ----
  std::map<std::string, Texture> textures;
  std::optional<int> repaint_ms;  // (see also outputs above)  // earliest repaint asked for in the last frame
  std::vector<int> repaint_requests;  // every delay asked for in the last frame
  int picture_requests = 0;
  bool closed = false;
  std::string failure;
  std::uint64_t frames = 0;
  int repaint_signals() const;

 private:
  class Signal;
  std::shared_ptr<Signal> signal_;
  ImGuiContext* imgui_ = nullptr;
  // This test's own clipboard: the system's is shared by every test running
  // beside it (under wine, by all of them).
  std::string clipboard_;
  std::uint64_t next_id_ = 1;
  std::deque<TestInput> input_;
  InputSnapshot read_;  // this frame's keys as read from ImGui
  const ProbedItem* find_drawn(GuiApp& app, std::string_view window, std::string_view label, std::size_t nth);
  bool picture_due_ = false;
  void close_output(int index);
  int requests_seen_ = 0;
};

}  // namespace vesperine::test
