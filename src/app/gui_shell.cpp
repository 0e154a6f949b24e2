// The real GUI shell: one GLFW window with an OpenGL 3 context and Dear ImGui 1.86.
// Linux: X11 (or XWayland); the window class is set through GLFW's X11 hints and
// "stay below" through the EWMH _NET_WM_STATE_BELOW message. Windows: GLFW covers
// the window itself; "stay below" would be SetWindowPos(HWND_BOTTOM) (not written yet).
//
// Sections: ---- Shell state ---- | ---- Window set-up ---- | ---- Frame loop ----

#include <GL/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image.h>

#include <algorithm>
#include <deque>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "app/gui.h"
#include "platform/clock.h"
#include "platform/quit_signals.h"

namespace vesperine {
namespace {

// ---- Shell state ----

std::string g_glfw_error;  // last GLFW error text, UI thread only (GLFW reports on the calling thread)

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }

class ShellRepaintSignal final : public RepaintSignal {
 public:
  void request_repaint() override {
    pending_.store(true, std::memory_order_release);
    glfwPostEmptyEvent();  // thread-safe in GLFW
  }
  bool take() { return pending_.exchange(false, std::memory_order_acq_rel); }
  bool pending() const { return pending_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> pending_{false};
};

class Shell final : public GuiContext {
 public:
  explicit Shell(GLFWwindow* window) : window_(window) {}
  ~Shell() override {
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
    glDeleteTextures(1, &it->second.id);
    textures_.erase(it);
  }
  void repaint_after_ms(int ms) override {
    const double at = clock_seconds() + std::max(ms, 0) / 1000.0;
    if (!next_repaint_s_ || at < *next_repaint_s_) next_repaint_s_ = at;
  }
  std::shared_ptr<RepaintSignal> repaint_signal() override { return signal_; }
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
  float pixels_per_point() const override {
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window_, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
  }
  InputSnapshot input() const override { return input_; }
  std::optional<WindowRect> window_rect() const override { return window_rect_; }
  void queue_test_input(std::vector<TestInput> frames) override {
    for (TestInput& f : frames) test_input_.push_back(std::move(f));
  }

  // ---- Frame loop ----

  void add_dropped(int count, const char** paths) {
    for (int i = 0; i < count; ++i) dropped_.emplace_back(paths[i]);
  }

  void run(GuiApp& app) {
    int settle_frames = 2;  // ImGui needs a frame or two after input to settle hover and clicks
    // A quit signal (logout, shutdown, Ctrl+C) closes the window the same way
    // the operator does, so the work is saved and the sessions end properly.
    while (!glfwWindowShouldClose(window_) && !quit_requested()) {
      const double now = clock_seconds();
      const bool due_now = (next_repaint_s_ && *next_repaint_s_ <= now) || !test_input_.empty();
      if (settle_frames <= 0 && !due_now && !signal_->pending()) {
        glfwWaitEventsTimeout(next_repaint_s_ ? std::max(0.0, *next_repaint_s_ - now) : 1.0);
      } else {
        glfwPollEvents();
      }
      if (std::exchange(events_seen_, false)) settle_frames = 2;
      const bool signalled = signal_->take();
      const bool due = (next_repaint_s_ && *next_repaint_s_ <= clock_seconds()) || !test_input_.empty();
      if (settle_frames <= 0 && !signalled && !due) continue;
      if (settle_frames > 0) --settle_frames;
      next_repaint_s_.reset();
      draw_frame(app);
    }
    // The App stops its sessions and then shows that it is finishing while the
    // encoders close their files; the window stays drawn until it says so.
    app.on_exit();
    while (!app.exit_finished()) {
      glfwWaitEventsTimeout(0.1);
      next_repaint_s_.reset();
      draw_frame(app);
    }
  }

  void note_event() { events_seen_ = true; }

 private:
  struct Texture {
    GLuint id = 0;
    std::uint32_t width = 0, height = 0;
  };

  void draw_frame(GuiApp& app) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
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
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(24 / 255.f, 27 / 255.f, 35 / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (picture_wanted_) {
      picture_wanted_ = false;
      picture_ = read_back_buffer(fb_w, fb_h);
    }
    glfwSwapBuffers(window_);
    ++frame_;
  }

  // Keys as the slide shortcuts read them. Keyboard navigation stays off, so the
  // arrows never move ImGui's focus instead of the slides.
  void read_input() {
    const ImGuiIO& io = ImGui::GetIO();
    auto pressed = [](int key) { return ImGui::IsKeyPressed(key, true); };
    input_.text_focus = io.WantTextInput || ImGui::IsAnyItemActive();
    input_.next = pressed(GLFW_KEY_RIGHT) || pressed(GLFW_KEY_DOWN) || pressed(GLFW_KEY_SPACE) ||
                  pressed(GLFW_KEY_PAGE_DOWN);
    input_.previous = pressed(GLFW_KEY_LEFT) || pressed(GLFW_KEY_UP) || pressed(GLFW_KEY_PAGE_UP);
    input_.black = pressed(GLFW_KEY_B);
    input_.escape = pressed(GLFW_KEY_ESCAPE);
    input_.clean = pressed(GLFW_KEY_C);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    const float scale = pixels_per_point();
    if (w > 0 && h > 0) window_rect_ = WindowRect{x / scale, y / scale, w / scale, h / scale};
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
  std::string failure_;
  InputSnapshot input_;
  std::optional<WindowRect> window_rect_;
  std::deque<TestInput> test_input_;
};

// ---- Window set-up ----

// Asks the window manager to keep the window below others (EWMH). Without a
// window manager nobody reads the message, which is fine.
void keep_below(GLFWwindow* window) {
  Display* dpy = glfwGetX11Display();
  const Window win = glfwGetX11Window(window);
  if (dpy == nullptr || win == 0) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_BELOW", False));
  ev.xclient.data.l[3] = 1;  // normal application
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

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

}  // namespace

std::string run_gui_shell(const std::string& app_name, const WindowOptions& options, const AppCreator& creator) {
  (void)app_name;
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    return "there is no display to open the window on (" +
           (g_glfw_error.empty() ? std::string("no details") : g_glfw_error) +
           "); start Vesperine from a desktop session";
  }

  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    std::string why = g_glfw_error.empty() ? std::string("could not create the main window") : g_glfw_error;
    glfwTerminate();
    return why;
  }
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  set_icon(window, options.icon_png);
  if (options.stay_below) keep_below(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing is written to the current folder
  // Ours first: the ImGui backend chains to callbacks installed before it, so every
  // input also marks that a couple of frames must be drawn.
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { note(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { note(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { note(w); });
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  std::string failure;
  {
    Shell shell(window);
    glfwSetWindowUserPointer(window, &shell);
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
      shell_of(w)->add_dropped(count, paths);
      shell_of(w)->note_event();
    });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note(w); });
    std::unique_ptr<GuiApp> app = creator(shell);
    set_quit_wake([] { glfwPostEmptyEvent(); });
    shell.run(*app);
    set_quit_wake({});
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
