#pragma once
// What the application sees of the GUI shell. The real shell (GLFW + Dear ImGui)
// implements it; tests drive the application headless through a fake.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets/probe.h"

namespace vesperine {

// A picture of the main window, rows top to bottom, opaque RGBA.
struct WindowPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The main window's place on the desktop, in points.
struct WindowRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

// How an output window (a second native window that shows one output's picture)
// is to be opened. Sizes and places are in points; the shell scales them.
struct OutputWindowSpec {
  std::string identity;  // a different identity replaces the native window
  std::string title;
  float width = 960.0f, height = 540.0f;
  std::optional<float> x, y;  // top-left corner on the desktop; none: where the system puts it
  bool floating = false;       // stays above other windows
  bool decorated = true;       // title bar and borders
  bool resizable = true;
};

// What the keyboard did in this frame, as the per-frame update needs it.
// Auto-repeat presses count.
struct InputSnapshot {
  bool text_focus = false;  // a text field or another widget holds the keyboard
  bool next = false;        // ArrowRight, ArrowDown, Space or PageDown
  bool previous = false;    // ArrowLeft, ArrowUp or PageUp
  bool black = false;       // B
  bool escape = false;      // Escape
  bool clean = false;       // C
  bool next_by_arrow = false;  // ArrowRight, ArrowDown or PageDown: `next` without Space
  bool popup_open = false;     // a dropdown, menu or other non-modal popup has the keyboard
  bool escape_closed_popup = false;  // Escape went to that popup and closed it
};

// Thread-safe: other threads (the compositor after a render) ask for a repaint.
class RepaintSignal {
 public:
  virtual ~RepaintSignal() = default;
  virtual void request_repaint() = 0;
  // A new output picture was published: the output windows show it at once, the
  // main window may follow later. A shell without that distinction repaints all.
  virtual void request_picture_repaint() { request_repaint(); }
};

class GuiContext {
 public:
  virtual ~GuiContext() = default;
  // Uploads an RGBA picture under a name ("screen", "stream", a source key) and
  // returns the texture handle to draw it with (0 when there is none).
  virtual std::uint64_t upload_texture(const std::string& name, const std::uint8_t* rgba,
                                       std::uint32_t width, std::uint32_t height) = 0;
  virtual std::uint64_t texture(const std::string& name) const = 0;
  virtual void forget_texture(const std::string& name) = 0;
  // Repaint again after this many milliseconds at the latest; the earliest request wins.
  virtual void repaint_after_ms(int ms) = 0;
  virtual std::shared_ptr<RepaintSignal> repaint_signal() = 0;
  // Files dropped on the window since the last frame.
  virtual std::vector<std::filesystem::path> take_dropped_files() = 0;
  // Asks for a picture of the window as it is drawn at the end of this frame;
  // it arrives through take_window_picture() on a later frame.
  virtual void request_window_picture() = 0;
  virtual std::optional<WindowPicture> take_window_picture() = 0;
  virtual void close_window() = 0;
  // Ends the run as a failure: the window closes and the program reports the text.
  virtual void fail_run(std::string why) = 0;
  virtual std::uint64_t frame_number() const = 0;
  // Frames of the main window that reached the screen: a frame that would draw
  // the same as the last one is not rendered (tests count them).
  virtual std::uint64_t rendered_frames() const { return frame_number(); }
  // Points to pixels (the content scale), read at the start of every frame.
  virtual float pixels_per_point() const = 0;
  // This frame's keyboard; read under the context's input lock by the shell.
  virtual InputSnapshot input() const = 0;
  // The main window's rectangle when the shell knows it for this frame.
  virtual std::optional<WindowRect> window_rect() const = 0;
  // Tests only: input for the coming frames, one entry per frame, applied to
  // Dear ImGui's input before the frame starts (clicks go through its own hit
  // testing). The frames are drawn without waiting.
  virtual void queue_test_input(std::vector<TestInput> frames) = 0;
  // Tests only: files handed to the next frame as if dropped on the window.
  virtual void queue_test_drop(std::vector<std::filesystem::path> paths) { (void)paths; }

  // ---- Output windows and displays ----
  // Shows output window `index` (0 or 1) in this frame as `spec` says (opening it,
  // or replacing it when the identity changed) and makes its own Dear ImGui
  // context current, sharing the main window's fonts: what is drawn until
  // end_output_window is its content. False when it cannot be shown (nothing to
  // draw, no end_output_window call). A window not shown in a frame is closed
  // after the frame. Output windows never take the keyboard focus.
  virtual bool begin_output_window(int index, const OutputWindowSpec& spec) {
    (void)index;
    (void)spec;
    return false;
  }
  virtual void end_output_window(int index) { (void)index; }
  // The operator asked to close that window with its own close button.
  virtual bool output_window_close_requested(int index) const {
    (void)index;
    return false;
  }
  // The monitors as the window system lists them, one "X,Y,W,H,True|False" line
  // each (True for the primary one), in pixels of the desktop; none when the
  // shell cannot list them.
  virtual std::optional<std::string> monitor_lines() const { return std::nullopt; }
  // True once after a monitor was connected or disconnected.
  virtual bool take_monitors_changed() { return false; }
  // Tests only: a picture of an output window as drawn at the end of this frame,
  // delivered on a later frame.
  virtual void request_output_window_picture(int index) { (void)index; }
  virtual std::optional<WindowPicture> take_output_window_picture(int index) {
    (void)index;
    return std::nullopt;
  }
  // Tests and benchmarks: the main window's frames rendered so far, whole and
  // only in the rectangles that changed.
  struct RenderCounts {
    std::uint64_t whole = 0, areas = 0;
  };
  virtual RenderCounts render_counts() const { return {}; }
};

// The application object the shell drives on the UI thread.
class GuiApp {
 public:
  virtual ~GuiApp() = default;
  virtual void update(GuiContext& gui) = 0;
  // Only a new output picture arrived: draw the output windows alone (the shell
  // renders them after the call). False: the shell draws a whole frame instead.
  virtual bool update_outputs(GuiContext& gui) {
    (void)gui;
    return false;
  }
  // Called once when the window is closing; starts the shutdown.
  virtual void on_exit() = 0;
  // After on_exit the shell keeps drawing frames (update shows that the program
  // is finishing) until this says the program may end.
  virtual bool exit_finished() { return true; }
};

struct WindowOptions {
  std::string title;
  std::string app_id;
  int width = 1600, height = 940;
  int min_width = 1180, min_height = 720;
  bool focus_on_show = true;
  bool stay_below = false;
  bool redraw_areas = true;  // false: every changed frame is rendered whole (a benchmark's baseline)
  std::vector<std::uint8_t> icon_png;  // decoded at start; a bad picture means no icon
  // Adds the application's fonts to the new GUI context's atlas at the display's
  // content scale, before the window exists; the atlas then bakes on a thread
  // while the window opens. Empty: the application sets its fonts up itself.
  std::function<void(float content_scale)> prepare_fonts;
};

using AppCreator = std::function<std::unique_ptr<GuiApp>(GuiContext&)>;

// Opens the window, builds the application with the creator, runs the frame loop until
// the window closes. Returns an empty string on success, else a description of the failure.
std::string run_gui_shell(const std::string& app_name, const WindowOptions& options, const AppCreator& creator);

}  // namespace vesperine
