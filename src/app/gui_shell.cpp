// The real GUI shell: one GLFW window with an OpenGL 3 context and Dear ImGui 1.86.
// Linux: X11 (or XWayland); the window class is set through GLFW's X11 hints and
// "stay below" through the platform layer (platform/window_stack.h). Windows: GLFW
// covers the window itself; "stay below" is the platform layer's too.
//
// Output windows are further GLFW windows whose GL contexts share the main one
// (textures are shared); each has a Dear ImGui context of its own that shares the
// font atlas and is fed from callbacks installed here (the GLFW backend only
// serves the current context). Their draw lists are rendered with the main
// context's OpenGL backend, after the main window, in the same frame.
//
// Sections: ---- Shell state ---- | ---- Window set-up ---- | ---- Frame loop ----
//           ---- Output windows ----

// GLFW's header brings the system's OpenGL header with what Windows' needs
// first; Windows' stops at OpenGL 1.1, so the later names come from glext.h.
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image.h>

#include <algorithm>
#include <cfloat>
#include <deque>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "app/gui.h"
#include "app/kept_frame.h"
#include "app/key_input.h"
#include "app/redraw.h"
#include "app/theme.h"
#include "platform/back_buffer.h"
#include "platform/clock.h"
#include "platform/file_dialog.h"
#include "platform/quit_signals.h"
#include "platform/window_stack.h"

namespace vesperine {
namespace {

// ---- Shell state ----

// The last GLFW error text. UI thread only: GLFW reports on the calling thread,
// and other threads call GLFW only to wake the window, which cannot fail while
// GLFW runs and is never done after (ShellRepaintSignal).
std::string g_glfw_error;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }

bool g_monitors_changed = false;  // UI thread only: GLFW calls the monitor callback from glfwPollEvents

// One output window: its native window, its ImGui context, and the input its
// callbacks gathered since the last frame.
struct OutputWindow {
  GLFWwindow* window = nullptr;
  ImGuiContext* imgui = nullptr;
  std::string identity;
  std::string title;
  bool shown_this_frame = false;
  bool drawn = false;  // Render was called for this frame's content
  bool close_requested = false;
  bool pressed[3] = {false, false, false};  // pressed since the last frame (a quick click still counts)
  bool escape_pressed = false;
  double last_frame_s = 0.0;
  // Its last frame: one that would draw the same again is not rendered (most of
  // them at rest); any texture upload draws it whole, as it may show that picture.
  FrameMemo rendered;
  std::uint64_t texture_version = ~0ull;  // the shell's texture version when last compared
  class Shell* shell = nullptr;
  ThemeFonts theme;  // the main window's fonts; no test probe (its frames are counted apart)
};

// Other threads wake the window through this: the compositor, jobs, the sound
// engine's meters and encoder sessions, some of which outlive the window (a
// recording still being saved when the quit stops waiting for it). Once closed,
// a wake does nothing: GLFW must not be called after it has ended, and its error
// report would come from that thread.
class ShellRepaintSignal final : public RepaintSignal {
 public:
  void request_repaint() override { post(pending_); }
  void request_picture_repaint() override { post(picture_pending_); }
  bool take() { return pending_.exchange(false, std::memory_order_acq_rel); }
  bool take_picture() { return picture_pending_.exchange(false, std::memory_order_acq_rel); }
  bool pending() const {
    return pending_.load(std::memory_order_acquire) || picture_pending_.load(std::memory_order_acquire);
  }
  // Before GLFW ends; waits for a wake already posting.
  void close() {
    std::unique_lock lock(open_mutex_);
    closed_ = true;
  }

 private:
  void post(std::atomic<bool>& flag) {
    // Shared: wakes from several threads never wait on each other, only on close().
    std::shared_lock lock(open_mutex_);
    if (closed_) return;
    flag.store(true, std::memory_order_release);
    glfwPostEmptyEvent();  // thread-safe in GLFW
  }

  std::atomic<bool> pending_{false};
  std::atomic<bool> picture_pending_{false};  // only a new output picture
  // guarded by open_mutex_: held shared while posting, alone to close
  std::shared_mutex open_mutex_;
  bool closed_ = false;
};

class Shell final : public GuiContext {
 public:
  Shell(GLFWwindow* window, bool redraw_areas)
      : window_(window),
        redraw_areas_(redraw_areas),
        show_rects_(can_show_back_buffer_rects(window)),
        main_imgui_(ImGui::GetCurrentContext()) {}
  ~Shell() override {
    for (int i = 0; i < 2; ++i) close_output(i);
    for (auto& [name, tex] : textures_) glDeleteTextures(1, &tex.id);
  }

  std::uint64_t upload_texture(const std::string& name, const std::uint8_t* rgba, std::uint32_t width,
                               std::uint32_t height) override {
    Texture& t = textures_[name];
    if (t.id == 0) {
      glGenTextures(1, &t.id);
      glBindTexture(GL_TEXTURE_2D, t.id);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      glBindTexture(GL_TEXTURE_2D, t.id);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    ++texture_version_;
    changed_textures_.insert(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t.id)));
    if (t.width != width || t.height != height) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      t.width = width;
      t.height = height;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                      GL_UNSIGNED_BYTE, rgba);
    }
    return t.id;
  }
  std::uint64_t texture(const std::string& name) const override {
    auto it = textures_.find(name);
    return it == textures_.end() ? 0 : it->second.id;
  }
  void forget_texture(const std::string& name) override {
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    changed_textures_.insert(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(it->second.id)));
    glDeleteTextures(1, &it->second.id);
    textures_.erase(it);
    ++texture_version_;
  }
  void repaint_after_ms(int ms) override {
    const double at = clock_seconds() + std::max(ms, 0) / 1000.0;
    if (!next_repaint_s_ || at < *next_repaint_s_) next_repaint_s_ = at;
  }
  std::shared_ptr<RepaintSignal> repaint_signal() override { return signal_; }
  // From here on no other thread's wake reaches GLFW.
  void close_repaint_signal() { signal_->close(); }
  std::vector<std::filesystem::path> take_dropped_files() override { return std::exchange(dropped_, {}); }
  void request_window_picture() override { picture_wanted_ = true; }
  std::optional<WindowPicture> take_window_picture() override { return std::exchange(picture_, std::nullopt); }
  void close_window() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void fail_run(std::string why) override {
    failure_ = std::move(why);
    close_window();
  }
  const std::string& failure() const { return failure_; }
  std::uint64_t frame_number() const override { return frame_; }
  std::uint64_t rendered_frames() const override {
    const RenderCounts counts = render_counts();
    return counts.whole + counts.areas;
  }
  float pixels_per_point() const override {
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window_, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
  }
  InputSnapshot input() const override { return input_; }
  std::optional<WindowRect> window_rect() const override {
    if (window_rect_) return window_rect_;
    return current_window_rect();  // before the first frame (start-up options ask for it)
  }
  void queue_test_input(std::vector<TestInput> frames) override {
    for (TestInput& f : frames) test_input_.push_back(std::move(f));
  }

  void queue_test_drop(std::vector<std::filesystem::path> paths) override {
    for (std::filesystem::path& p : paths) dropped_.push_back(std::move(p));
  }

  // ---- Output windows ----

  bool begin_output_window(int index, const OutputWindowSpec& spec) override {
    if (index < 0 || index > 1 || outputs_drawing_ >= 0) return false;
    OutputWindow& out = outputs_[index];
    if (out.window != nullptr && out.identity != spec.identity) close_output(index);
    if (out.window == nullptr && !open_output(index, spec)) return false;
    if (out.title != spec.title) {
      glfwSetWindowTitle(out.window, spec.title.c_str());
      out.title = spec.title;
    }
    out.shown_this_frame = true;
    ImGui::SetCurrentContext(out.imgui);
    feed_output_input(out);
    ImGui::NewFrame();
    outputs_drawing_ = index;
    return true;
  }

  void end_output_window(int index) override {
    if (index != outputs_drawing_) return;
    ImGui::Render();
    outputs_[index].drawn = true;
    outputs_drawing_ = -1;
    ImGui::SetCurrentContext(main_imgui_);
  }

  bool output_window_close_requested(int index) const override {
    return index >= 0 && index <= 1 && outputs_[index].window != nullptr && outputs_[index].close_requested;
  }

  std::optional<std::string> monitor_lines() const override {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (monitors == nullptr || count <= 0) return std::nullopt;
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    std::string text;
    for (int i = 0; i < count; ++i) {
      int x = 0, y = 0;
      glfwGetMonitorPos(monitors[i], &x, &y);
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
      if (mode == nullptr) continue;
      text += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(mode->width) + "," +
              std::to_string(mode->height) + "," + (monitors[i] == primary ? "True" : "False") + "\n";
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

  // The callback, and a comparison with the list last seen: GLFW does not call
  // the callback for every change the X server reports.
  bool take_monitors_changed() override {
    std::optional<std::string> lines = monitor_lines();
    const bool differs = lines != last_monitor_lines_;
    last_monitor_lines_ = std::move(lines);
    return std::exchange(g_monitors_changed, false) || differs;
  }

  RenderCounts render_counts() const override {
    return {kept_.whole_renders() + direct_renders_, kept_.area_renders()};
  }

  void request_output_window_picture(int index) override { output_picture_wanted_[index & 1] = true; }
  std::optional<WindowPicture> take_output_window_picture(int index) override {
    return std::exchange(output_picture_[index & 1], std::nullopt);
  }

  // ---- Frame loop ----

  void add_dropped(int count, const char** paths) {
    for (int i = 0; i < count; ++i) dropped_.emplace_back(paths[i]);
  }

  void run(GuiApp& app) {
    int settle_frames = 2;  // ImGui needs a frame or two after input to settle hover and clicks
    // A quit signal (logout, shutdown, Ctrl+C) closes the window the same way
    // the operator does, so the work is saved and the sessions end properly.
    // Windows ends the program as soon as the session's end has been handled, so
    // the close runs right inside that message, as far as it can get in 20 s.
    // Native file dialogs belong to the main window, so they never open behind it.
    set_file_dialog_owner(native_window(window_));
    watch_session_end(native_window(window_), [&app] {
      app.on_exit();
      const double give_up_s = clock_seconds() + 20.0;
      while (!app.exit_finished() && clock_seconds() < give_up_s) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    while (!glfwWindowShouldClose(window_) && !quit_requested()) {
      const double now = clock_seconds();
      const bool due_now = (next_repaint_s_ && *next_repaint_s_ <= now) || !test_input_.empty() || keys_.pending();
      if (settle_frames <= 0 && !due_now && follow_ups_ == 0 && !signal_->pending()) {
        glfwWaitEventsTimeout(next_repaint_s_ ? std::max(0.0, *next_repaint_s_ - now) : 1.0);
      } else {
        glfwPollEvents();
      }
      if (std::exchange(events_seen_, false) || g_monitors_changed) settle_frames = 2;
      const bool signalled = signal_->take();
      const bool picture = signal_->take_picture();
      const bool due =
          (next_repaint_s_ && *next_repaint_s_ <= clock_seconds()) || !test_input_.empty() || keys_.pending();
      const bool asked = settle_frames > 0 || signalled || due;
      if (!asked && follow_ups_ == 0) {
        if (picture) draw_output_frame(app);
        continue;
      }
      if (settle_frames > 0) --settle_frames;
      next_repaint_s_.reset();
      draw_frame(app, !asked);
    }
    // The App stops its sessions and then shows that it is finishing while the
    // encoders close their files; the window stays drawn until it says so.
    watch_session_end(native_window(window_), {});
    set_file_dialog_owner(nullptr);
    app.on_exit();
    while (!app.exit_finished()) {
      glfwWaitEventsTimeout(0.1);
      next_repaint_s_.reset();
      draw_frame(app);
    }
  }

  void note_event() { events_seen_ = true; }
  // Keys and characters from the window system wait in the queue for the frames that follow.
  void key_event(int key, int action) {
    if (action == GLFW_PRESS || action == GLFW_RELEASE) {
      keys_.key(key, action == GLFW_PRESS);
    } else if (action == GLFW_REPEAT) {
      keys_.repeat(key);  // at the operator's own repeat delay and rate
    }
    events_seen_ = true;
  }
  void char_event(unsigned int codepoint) {
    keys_.character(codepoint);
    events_seen_ = true;
  }
  // The window system lost what the window showed (uncovered, resized): draw it again.
  void note_damage() {
    main_memo_.damage();
    events_seen_ = true;
  }

 private:
  struct Texture {
    GLuint id = 0;
    std::uint32_t width = 0, height = 0;
  };

  // `follow_up`: nothing asked for this frame but the change the last one drew.
  void draw_frame(GuiApp& app, bool follow_up = false) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    deliver_keys();
    if (!test_input_.empty()) {
      apply_test_input(test_input_.front());
      test_input_.pop_front();
    }
    ImGui::NewFrame();
    read_input();
    app.update(*this);
    ImGui::Render();
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    Redraw redraw = main_memo_.compare(ImGui::GetDrawData(), fb_w, fb_h, changed_textures_);
    changed_textures_.clear();
    follow_after(redraw.kind == RedrawKind::Whole || window_drawn_next_frame(), follow_up);
    // The first frame goes straight to the window (below); the one after it fills
    // the kept frame whether or not anything changed, so later changes can be
    // drawn in their rectangles.
    const bool fill_kept = redraw_areas_ && frame_ == 1;
    if (redraw.kind == RedrawKind::Same && !picture_wanted_ && !fill_kept) {
      render_output_windows(true);
      ++frame_;
      return;
    }
    const ImVec4 clear(24 / 255.f, 27 / 255.f, 35 / 255.f, 1.f);
    // The first frame goes straight to the window too: drawing into the kept
    // frame costs the software renderer another set of shaders to compile, and
    // the window should show as soon as it can.
    const bool direct = !redraw_areas_ || frame_ == 0;
    if (direct) {
      // Every changed frame whole, straight to the window.
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(clear.x, clear.y, clear.z, clear.w);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      ++direct_renders_;
    }
    const RedrawKind done =
        !direct ? kept_.render(ImGui::GetDrawData(), redraw, fb_w, fb_h, clear, back_holds_last_) : RedrawKind::Whole;
    if (picture_wanted_) {
      picture_wanted_ = false;
      picture_ = read_back_buffer(fb_w, fb_h);
    }
    present(done, redraw.areas, fb_w, fb_h);
    render_output_windows(true);
    ++frame_;
  }

  // A frame whose picture changed may hold only half of the change: Dear ImGui
  // measures a new window, or a grown one, on one frame and places it on the
  // next, and a click's result shows a frame after it. So the window draws again
  // at once until two frames agree. Live areas and new pictures are whole in the
  // frame that draws them and have repaints of their own; and a few frames at
  // most follow, so something that moves on every frame cannot keep the loop
  // spinning.
  void follow_after(bool changed, bool follow_up) {
    if (!changed) {
      follow_ups_ = 0;
    } else if (follow_up) {
      --follow_ups_;
    } else {
      follow_ups_ = kFollowUpsAtMost;
    }
  }

  // Puts the back buffer on the screen: only the rectangles that changed where
  // the system can show parts of it (the back buffer then keeps the frame),
  // else by a swap.
  void present(RedrawKind done, const std::vector<PixelRect>& areas, int fb_w, int fb_h) {
    // Right after a resize (a window manager shrinks a window larger than the
    // screen as it maps it) the software renderer's idea of the window's size can
    // lag behind; a copy of rectangles it no longer holds is refused by the X
    // server with an error that ends the program. Until the size has held for a
    // few frames, frames are swapped whole.
    if (fb_w != shown_fb_w_ || fb_h != shown_fb_h_) {
      shown_fb_w_ = fb_w;
      shown_fb_h_ = fb_h;
      steady_frames_ = 0;
    }
    if (steady_frames_ < kSteadyFramesBeforeRects) ++steady_frames_;
    if (redraw_areas_ && show_rects_ && steady_frames_ >= kSteadyFramesBeforeRects) {
      std::vector<BufferRect> rects;
      if (done == RedrawKind::Areas && back_holds_last_) {
        for (const PixelRect& r : areas) rects.push_back({r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0});
      } else if (done != RedrawKind::Same || !back_holds_last_) {
        rects.push_back({0, 0, fb_w, fb_h});
      }
      if (show_back_buffer_rects(window_, rects)) {
        back_holds_last_ = true;
        return;
      }
    }
    glfwSwapBuffers(window_);
    back_holds_last_ = false;  // a swapped back buffer holds nothing reliable
  }

  // Only a new output picture: the App uploads it and draws the output windows,
  // which are rendered here; the main window stays as it is.
  void draw_output_frame(GuiApp& app) {
    if (!app.update_outputs(*this)) {
      next_repaint_s_.reset();
      draw_frame(app);
      return;
    }
    glFlush();  // the pictures went up in the main context; the output contexts draw them next
    render_output_windows(false);
  }

  // This frame's share of the queued keys, and the modifiers they hold down.
  void deliver_keys() {
    ImGuiIO& io = ImGui::GetIO();
    keys_.deliver(io);
    io.KeyCtrl = keys_.down(GLFW_KEY_LEFT_CONTROL) || keys_.down(GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = keys_.down(GLFW_KEY_LEFT_SHIFT) || keys_.down(GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = keys_.down(GLFW_KEY_LEFT_ALT) || keys_.down(GLFW_KEY_RIGHT_ALT);
    io.KeySuper = keys_.down(GLFW_KEY_LEFT_SUPER) || keys_.down(GLFW_KEY_RIGHT_SUPER);
  }

  // Keys as the slide shortcuts read them. Keyboard navigation stays off, so the
  // arrows never move ImGui's focus instead of the slides.
  void read_input() {
    input_ = read_key_snapshot(&keys_);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    const float scale = pixels_per_point();
    if (w > 0 && h > 0) window_rect_ = WindowRect{x / scale, y / scale, w / scale, h / scale};
  }

  std::optional<WindowRect> current_window_rect() const {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    const float scale = pixels_per_point();
    if (w <= 0 || h <= 0) return std::nullopt;
    return WindowRect{x / scale, y / scale, w / scale, h / scale};
  }

  // ---- Output windows ----

  bool open_output(int index, const OutputWindowSpec& spec) {
    OutputWindow& out = outputs_[index];
    const float scale = pixels_per_point();
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // placed first, then shown
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, spec.floating ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, spec.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, spec.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "vesperine");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "vesperine-output");
    const int w = std::max(1, static_cast<int>(spec.width * scale + 0.5f));
    const int h = std::max(1, static_cast<int>(spec.height * scale + 0.5f));
    out.window = glfwCreateWindow(w, h, spec.title.c_str(), nullptr, window_);
    glfwDefaultWindowHints();
    if (out.window == nullptr) return false;
    if (spec.x && spec.y) {
      glfwSetWindowPos(out.window, static_cast<int>(*spec.x * scale), static_cast<int>(*spec.y * scale));
    }
    out.identity = spec.identity;
    out.title = spec.title;
    out.shell = this;
    out.close_requested = false;
    glfwSetWindowUserPointer(out.window, &out);
    install_output_callbacks(out.window);
    glfwMakeContextCurrent(out.window);
    glfwSwapInterval(0);  // never wait for a vertical blank of a second display
    glfwMakeContextCurrent(window_);
    glfwShowWindow(out.window);

    ImGuiIO& main_io = ImGui::GetIO();
    out.imgui = ImGui::CreateContext(main_io.Fonts);
    ImGui::SetCurrentContext(out.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (main_io.UserData != nullptr) out.theme = *static_cast<ThemeFonts*>(main_io.UserData);
    out.theme.probe = nullptr;
    io.UserData = &out.theme;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    ImGui::SetCurrentContext(main_imgui_);
    copy_style(out.imgui);
    out.last_frame_s = clock_seconds();
    return true;
  }

  void copy_style(ImGuiContext* to) {
    const ImGuiStyle style = ImGui::GetStyle();
    ImGui::SetCurrentContext(to);
    ImGui::GetStyle() = style;
    ImGui::SetCurrentContext(main_imgui_);
  }

  void close_output(int index) {
    OutputWindow& out = outputs_[index];
    if (out.imgui != nullptr) {
      ImGuiContext* current = ImGui::GetCurrentContext();
      ImGui::DestroyContext(out.imgui);  // the shared atlas stays with the main context
      ImGui::SetCurrentContext(current == out.imgui ? main_imgui_ : current);
    }
    if (out.window != nullptr) {
      glfwDestroyWindow(out.window);
      glfwMakeContextCurrent(window_);
    }
    out = OutputWindow{};
  }

  static void install_output_callbacks(GLFWwindow* w) {
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int) {
      auto* out = static_cast<OutputWindow*>(glfwGetWindowUserPointer(win));
      if (action == GLFW_PRESS && button >= 0 && button < 3) out->pressed[button] = true;
      out->shell->note_event();
    });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int) {
      auto* out = static_cast<OutputWindow*>(glfwGetWindowUserPointer(win));
      if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) out->escape_pressed = true;
      out->shell->note_event();
    });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) {
      static_cast<OutputWindow*>(glfwGetWindowUserPointer(win))->shell->note_event();
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) {
      static_cast<OutputWindow*>(glfwGetWindowUserPointer(win))->shell->note_event();
    });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
      auto* out = static_cast<OutputWindow*>(glfwGetWindowUserPointer(win));
      out->rendered.damage();
      out->shell->note_event();
    });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) {
      auto* out = static_cast<OutputWindow*>(glfwGetWindowUserPointer(win));
      out->rendered.damage();
      out->shell->note_event();
    });
    // The App decides: the window stays until its mode is cleared.
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
      auto* out = static_cast<OutputWindow*>(glfwGetWindowUserPointer(win));
      glfwSetWindowShouldClose(win, GLFW_FALSE);
      out->close_requested = true;
      out->shell->note_event();
    });
  }

  // The output context's input for this frame, as the GLFW backend would feed it.
  void feed_output_input(OutputWindow& out) {
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(out.window, &w, &h);
    glfwGetFramebufferSize(out.window, &fw, &fh);
    io.DisplaySize = ImVec2(static_cast<float>(std::max(w, 1)), static_cast<float>(std::max(h, 1)));
    if (w > 0 && h > 0) io.DisplayFramebufferScale = ImVec2(static_cast<float>(fw) / w, static_cast<float>(fh) / h);
    const double now = clock_seconds();
    io.DeltaTime = static_cast<float>(std::max(now - out.last_frame_s, 1e-4));
    out.last_frame_s = now;
    if (glfwGetWindowAttrib(out.window, GLFW_HOVERED)) {
      double mx = 0, my = 0;
      glfwGetCursorPos(out.window, &mx, &my);
      io.MousePos = ImVec2(static_cast<float>(mx), static_cast<float>(my));
    } else if (!ImGui::IsAnyMouseDown()) {
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    for (int b = 0; b < 3; ++b) {
      io.MouseDown[b] = out.pressed[b] || glfwGetMouseButton(out.window, b) == GLFW_PRESS;
      out.pressed[b] = false;
    }
    io.KeysDown[GLFW_KEY_ESCAPE] = out.escape_pressed || glfwGetKey(out.window, GLFW_KEY_ESCAPE) == GLFW_PRESS;
    out.escape_pressed = false;
  }

  // Each output window drawn this frame is rendered with its own GL context; after
  // a whole frame, a window that was not shown closes.
  void render_output_windows(bool whole_frame) {
    bool switched = false;
    for (int i = 0; i < 2; ++i) {
      OutputWindow& out = outputs_[i];
      if (out.window == nullptr) continue;
      if (!out.shown_this_frame) {
        if (whole_frame) close_output(i);
        continue;
      }
      out.shown_this_frame = false;
      if (!out.drawn) continue;
      out.drawn = false;
      ImGui::SetCurrentContext(out.imgui);
      ImDrawData* data = ImGui::GetDrawData();
      ImGui::SetCurrentContext(main_imgui_);  // the OpenGL backend's state lives in the main context
      int fw = 0, fh = 0;
      glfwGetFramebufferSize(out.window, &fw, &fh);
      if (std::exchange(out.texture_version, texture_version_) != texture_version_) out.rendered.damage();
      const bool same = out.rendered.compare(data, fw, fh, {}).kind == RedrawKind::Same;
      if (same && !output_picture_wanted_[i]) continue;
      glfwMakeContextCurrent(out.window);
      switched = true;
      glViewport(0, 0, fw, fh);
      glClearColor(0.f, 0.f, 0.f, 1.f);
      glClear(GL_COLOR_BUFFER_BIT);
      if (data != nullptr) ImGui_ImplOpenGL3_RenderDrawData(data);
      if (std::exchange(output_picture_wanted_[i], false)) output_picture_[i] = read_back_buffer(fw, fh);
      glfwSwapBuffers(out.window);
    }
    if (switched) glfwMakeContextCurrent(window_);
  }

  static WindowPicture read_back_buffer(int w, int h) {
    WindowPicture p;
    p.width = static_cast<std::uint32_t>(std::max(w, 0));
    p.height = static_cast<std::uint32_t>(std::max(h, 0));
    const std::size_t row = std::size_t{p.width} * 4;
    std::vector<std::uint8_t> raw(row * p.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    p.pixels.resize(raw.size());
    // OpenGL rows run bottom to top; the picture runs top to bottom and is opaque.
    for (std::uint32_t y = 0; y < p.height; ++y) {
      std::copy_n(raw.data() + (p.height - 1 - y) * row, row, p.pixels.data() + y * row);
    }
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
  }

  GLFWwindow* window_;
  std::map<std::string, Texture> textures_;
  std::shared_ptr<ShellRepaintSignal> signal_ = std::make_shared<ShellRepaintSignal>();
  std::optional<double> next_repaint_s_;
  std::vector<std::filesystem::path> dropped_;
  bool picture_wanted_ = false;
  std::optional<WindowPicture> picture_;
  std::uint64_t frame_ = 0;
  bool events_seen_ = false;
  static constexpr int kFollowUpsAtMost = 4;
  int follow_ups_ = 0;  // frames still to draw at once, to finish the last change
  std::uint64_t texture_version_ = 0;  // +1 for every upload or removal of a texture
  std::set<ImTextureID> changed_textures_;  // uploaded or removed since the main window was last compared
  FrameMemo main_memo_;                     // the main window's last frame
  KeptFrame kept_;                          // and its pixels
  bool redraw_areas_ = true;
  bool show_rects_ = false;        // the window system can show parts of the back buffer
  bool back_holds_last_ = false;   // the back buffer holds the frame last shown
  std::uint64_t direct_renders_ = 0;
  static constexpr int kSteadyFramesBeforeRects = 3;
  int shown_fb_w_ = 0, shown_fb_h_ = 0;  // the size of the last frame presented
  int steady_frames_ = 0;                // frames presented at that size, up to the limit
  std::string failure_;
  InputSnapshot input_;
  KeyQueue keys_;
  std::optional<WindowRect> window_rect_;
  std::deque<TestInput> test_input_;
  ImGuiContext* main_imgui_ = nullptr;
  OutputWindow outputs_[2];
  int outputs_drawing_ = -1;
  std::optional<std::string> last_monitor_lines_;
  bool output_picture_wanted_[2] = {false, false};
  std::optional<WindowPicture> output_picture_[2];
};

// ---- Window set-up ----

void set_icon(GLFWwindow* window, const std::vector<std::uint8_t>& png) {
  if (png.empty()) return;
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  if (pixels == nullptr) return;  // an icon that cannot be decoded is dropped silently
  GLFWimage image{w, h, pixels};
  glfwSetWindowIcon(window, 1, &image);
  stbi_image_free(pixels);
}

Shell* shell_of(GLFWwindow* w) { return static_cast<Shell*>(glfwGetWindowUserPointer(w)); }
void note(GLFWwindow* w) {
  if (Shell* s = shell_of(w)) s->note_event();
}
void note_damage(GLFWwindow* w) {
  if (Shell* s = shell_of(w)) s->note_damage();
}

}  // namespace

std::string run_gui_shell(const std::string& app_name, const WindowOptions& options, const AppCreator& creator) {
  (void)app_name;
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    return "there is no display to open the window on (" +
           (g_glfw_error.empty() ? std::string("no details") : g_glfw_error) +
           "); start Vesperine from a desktop session";
  }

  // The GUI context comes first: the fonts bake while the window and its OpenGL
  // context are made (a good part of start-up on a software renderer).
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing is written to the current folder
  std::optional<FontAtlasBake> bake;
  if (options.prepare_fonts) {
    float sx = 1.0f, sy = 1.0f;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &sx, &sy);
    options.prepare_fonts(sx);
    bake.emplace();
  }

  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  bake.reset();  // nothing below may touch the GUI context while it bakes
  if (window == nullptr) {
    std::string why = g_glfw_error.empty() ? std::string("could not create the main window") : g_glfw_error;
    ImGui::DestroyContext();
    glfwTerminate();
    return why;
  }
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  set_icon(window, options.icon_png);
  if (options.stay_below) keep_window_below(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwSetMonitorCallback([](GLFWmonitor*, int) { g_monitors_changed = true; });

  // Ours first: the ImGui backend chains to callbacks installed before it, so every
  // input also marks that a couple of frames must be drawn.
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note(w); });
  // Some window systems let a window's pixels go when it loses or gains the focus.
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_damage(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note(w); });
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  // Keys and characters replace the backend's callbacks, which would write the
  // key levels at once and lose a press released before the next frame.
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    if (Shell* s = shell_of(w)) s->key_event(key, action);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) {
    if (Shell* s = shell_of(w)) s->char_event(codepoint);
  });
  ImGui_ImplOpenGL3_Init("#version 130");

  std::string failure;
  {
    Shell shell(window, options.redraw_areas);
    glfwSetWindowUserPointer(window, &shell);
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
      shell_of(w)->add_dropped(count, paths);
      shell_of(w)->note_event();
    });
    // Whenever the window system may have lost the window's pixels, the next frame
    // is drawn and swapped whole: without a compositor nothing else puts them back,
    // and the window would stay black until the pointer moved over it.
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note_damage(w); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { note_damage(w); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { note_damage(w); });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { note_damage(w); });
    glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int) { note_damage(w); });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { note_damage(w); });
    std::unique_ptr<GuiApp> app = creator(shell);
    set_quit_wake([] { glfwPostEmptyEvent(); });
    shell.run(*app);
    set_quit_wake({});
    shell.close_repaint_signal();
    app.reset();
    failure = shell.failure();
    glfwSetWindowUserPointer(window, nullptr);
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return failure;
}

}  // namespace vesperine
