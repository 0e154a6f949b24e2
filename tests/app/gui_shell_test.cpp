// The real shell (GLFW, OpenGL, Dear ImGui) on Xvfb, driven from another X client
// as the window system would: key events that arrive together, a window whose
// pixels the server threw away, and a wake that comes after the window is gone.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app_support.h"
#include "app/widgets/widgets.h"
#include "platform/clock.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using test::main_window_options;
using test::ShellDriver;

const std::string kTitle = main_window_options().title;
using Client = test::XClient;

bool poll_until(const std::function<bool()>& done, double limit_s = 20.0) {
  const double deadline = clock_seconds() + limit_s;
  while (!done()) {
    if (clock_seconds() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct ShellRun {
  test::WatchedDisplay display;
  test::TempDir dir;

  void run(std::vector<ShellDriver::Step> steps) {
    ASSERT_TRUE(display.client) << "no X server or no client of it";
    ShellDriver::Results results;
    const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext& gui) {
      auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
      return std::make_unique<ShellDriver>(std::move(app), std::move(steps), results, 60.0);
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  }
};

// Taps whose press and release the program reads in one go, as a presenter
// clicker sends them: each one steps the slides once.
TEST(GuiShell, EveryTapOfAnArrowStepsOnceEvenWhenItsReleaseCameTogether) {
  ShellRun shell;
  ASSERT_TRUE(shell.display.client) << "no X server or no client of it";
  const std::shared_ptr<Client> client = shell.display.client;
  unsigned long time_ms = 1000;
  Window w = 0;
  auto tap_right = [&](int count) {
    for (int i = 0; i < count; ++i) client->tap(w, XK_Right, time_ms);
    XFlush(client->dpy());
  };
  std::size_t start = 0;
  int frames_after = 0;
  shell.run({
      {"first frames",
       [&](App& a) { return a.frame_count >= 5 && (w = client->find(kTitle)) != 0 && a.selected_slide; },
       [&](App& a, GuiContext&) {
         ASSERT_FALSE(a.shown_slide);  // nothing of the list on air: the first tap shows the selected verse
         start = *a.selected_slide;
         tap_right(1);
       }},
      {"one tap, one step", [&](App& a) { return a.shown_slide == start; },
       [&](App& a, GuiContext&) { frames_after = static_cast<int>(a.frame_count); }},
      {"and no more", [&](App& a) { return a.frame_count >= static_cast<std::uint64_t>(frames_after) + 10; },
       [&](App& a, GuiContext&) {
         EXPECT_EQ(a.shown_slide, start);
         tap_right(3);
       }},
      {"three taps, three steps", [&](App& a) { return a.shown_slide == start + 3; }, nullptr},
  });
}

// The server drops the window's pixels and says so (an expose, as when a window
// manager without a compositor maps or uncovers it): the picture comes back
// without any pointer input. The window shows a still picture, so no frame would
// be rendered again for any other reason.
TEST(GuiShell, TheWindowDrawsItselfAgainWhenItsPixelsWereLost) {
  test::WatchedDisplay server;
  ASSERT_TRUE(server.client) << "no X server or no client of it";
  const std::shared_ptr<Client> client = server.client;
  std::atomic<bool> done{false}, drawn{false}, blacked{false}, again{false}, remapped{false};
  std::atomic<std::uint64_t> renders{0};
  double black_share = -1.0;
  std::thread watcher;
  class Still final : public GuiApp {
   public:
    Still(std::shared_ptr<Client> client, std::atomic<bool>& done, std::atomic<std::uint64_t>& renders,
          std::function<void()> start)
        : client_(std::move(client)), done_(done), renders_(renders), start_(std::move(start)) {}
    void update(GuiContext& gui) override {
      renders_ = gui.rendered_frames();
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(200, 200, 190, 255));
      ImGui::Begin("still", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("Psalm 23");
      ImGui::End();
      ImGui::PopStyleColor();
      if (++frames_ == 5) start_();
      if (done_ || clock_seconds() > deadline_s_) {
        gui.close_window();
      } else {
        gui.repaint_after_ms(20);  // frames go on; only what changed is rendered
      }
    }
    void on_exit() override {}

   private:
    std::shared_ptr<Client> client_;
    std::atomic<bool>& done_;
    std::atomic<std::uint64_t>& renders_;
    std::function<void()> start_;
    int frames_ = 0;
    double deadline_s_ = clock_seconds() + 120.0;
  };
  auto watch = [&] {
    watcher = std::thread([&] {
      Window w = 0;
      poll_until([&] { return (w = client->find(kTitle)) != 0; });
      Display* dpy = client->dpy();
      drawn = w != 0 && poll_until([&] { return client->share_drawn(w) > 0.9; });
      // Lost pixels: painted black by the server, with an expose for the program.
      // The program may answer the expose before the test reads the pixels back
      // (the watcher shares the machine with it); a render after the clear shows
      // that the clear took effect just as well.
      const std::uint64_t before = renders.load();
      XSetWindowBackground(dpy, w, 0);
      XClearArea(dpy, w, 0, 0, 0, 0, True);
      XSync(dpy, False);
      black_share = client->share_drawn(w);
      blacked = black_share < 0.01 || poll_until([&] { return renders.load() > before; });
      again = poll_until([&] { return client->share_drawn(w) > 0.9; });
      // Unmapped and mapped again, then painted black once more.
      XUnmapWindow(dpy, w);
      XMapWindow(dpy, w);
      XClearArea(dpy, w, 0, 0, 0, 0, True);
      XSync(dpy, False);
      remapped = poll_until([&] { return client->share_drawn(w) > 0.9; });
      done = true;
    });
  };
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext&) {
    return std::make_unique<Still>(client, done, renders, watch);
  });
  if (watcher.joinable()) watcher.join();
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(drawn) << "the first picture never covered the window";
  EXPECT_TRUE(blacked) << "the clear left " << black_share << " of the window drawn and no frame followed it";
  EXPECT_TRUE(again) << "no picture after the expose";
  EXPECT_TRUE(remapped) << "no picture after the window was mapped again";
}

// Text and two level meters; from frame `change_at` on, the meters show other
// levels. A picture of the window is taken at frame `picture_at`.
class MeterWindow final : public GuiApp {
 public:
  MeterWindow(std::uint64_t change_at, std::uint64_t picture_at, std::optional<WindowPicture>& picture,
              GuiContext::RenderCounts& at_picture)
      : change_at_(change_at), picture_at_(picture_at), picture_(picture), at_picture_(at_picture) {}
  void update(GuiContext& gui) override {
    const std::uint64_t frame = ++frames_;
    const bool changed = frame >= change_at_;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("meters", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Microphone");
    level_meter(changed ? 0.9f : 0.05f, 300.0f);
    ImGui::TextUnformatted("Music");
    level_meter(changed ? 0.02f : 0.6f, 220.0f);
    ImGui::Button("Fade out");
    ImGui::End();
    if (frame == picture_at_) {
      gui.request_window_picture();
      before_ = gui.render_counts();
    }
    if (frame == picture_at_ + 1) {
      const GuiContext::RenderCounts now = gui.render_counts();
      at_picture_ = {now.whole - before_.whole, now.areas - before_.areas};
    }
    if (std::optional<WindowPicture> p = gui.take_window_picture()) {
      picture_ = std::move(p);
      gui.close_window();
    }
    gui.repaint_after_ms(0);
  }
  void on_exit() override {}

 private:
  std::uint64_t change_at_, picture_at_, frames_ = 0;
  std::optional<WindowPicture>& picture_;
  GuiContext::RenderCounts& at_picture_;
  GuiContext::RenderCounts before_;
};

// A frame where only meters moved is rendered only in their rectangles, and
// the window then holds exactly what a whole render of that frame gives.
TEST(GuiShell, AFrameWhereOnlyMetersMovedLooksLikeAWholeRender) {
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  auto run = [](std::uint64_t change_at, std::uint64_t picture_at, GuiContext::RenderCounts& counts) {
    WindowOptions options = main_window_options();
    options.width = 1180;
    options.height = 720;
    std::optional<WindowPicture> picture;
    const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext&) {
      return std::make_unique<MeterWindow>(change_at, picture_at, picture, counts);
    });
    EXPECT_EQ(failure, "");
    return picture;
  };
  GuiContext::RenderCounts in_areas, whole;
  const std::optional<WindowPicture> moved = run(6, 6, in_areas);
  // The first frame goes straight to the window; the second is drawn whole into the kept frame.
  const std::optional<WindowPicture> reference = run(2, 2, whole);
  ASSERT_TRUE(moved && reference);
  // The pictures' frames themselves: one rendered in areas, the other whole.
  EXPECT_EQ(in_areas.areas, 1u);
  EXPECT_EQ(in_areas.whole, 0u);
  EXPECT_EQ(whole.areas, 0u);
  EXPECT_EQ(whole.whole, 1u);
  ASSERT_EQ(moved->width, reference->width);
  ASSERT_EQ(moved->height, reference->height);
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < moved->pixels.size(); ++i) {
    if (moved->pixels[i] == reference->pixels[i]) continue;
    if (differing++ == 0) first = i / 4;
  }
  EXPECT_EQ(differing, 0u) << "first at x " << first % moved->width << ", y " << first / moved->width << ": "
                           << int(moved->pixels[first * 4]) << " against " << int(reference->pixels[first * 4]);
  test::keep_pictures("meters-only-frame", {*moved, *reference});
}

// The window is resized while only meters move, as when a window manager shrinks
// a window that does not fit the screen as it maps it: the software renderer may
// still hold the old size for a frame or two, so those frames must not show
// rectangles of the new one (the X server refuses such a copy with an error that
// ends the program). The program goes on and keeps rendering in areas afterwards.
TEST(GuiShell, AResizeWhileOnlyMetersMoveKeepsTheProgramRunning) {
  test::WatchedDisplay server;
  ASSERT_TRUE(server.client) << "no X server or no client of it";
  const std::shared_ptr<Client> client = server.client;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<int> resizes{0};
  GuiContext::RenderCounts counts;
  std::thread watcher;
  class Moving final : public GuiApp {
   public:
    Moving(std::atomic<bool>& done, std::atomic<std::uint64_t>& frames, GuiContext::RenderCounts& counts,
           std::function<void()> start)
        : done_(done), frames_(frames), counts_(counts), start_(std::move(start)) {}
    void update(GuiContext& gui) override {
      const std::uint64_t frame = ++frames_;
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::Begin("meters", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("Microphone");
      level_meter(frame % 2 ? 0.9f : 0.1f, 300.0f);
      ImGui::SetCursorPos(ImVec2(size.x - 320.0f, size.y - 40.0f));  // near the far corner
      level_meter(frame % 2 ? 0.2f : 0.7f, 300.0f);
      ImGui::End();
      if (frame == 5) start_();
      counts_ = gui.render_counts();
      if (done_ || clock_seconds() > deadline_s_) {
        gui.close_window();
      } else {
        gui.repaint_after_ms(0);
      }
    }
    void on_exit() override {}

   private:
    std::atomic<bool>& done_;
    std::atomic<std::uint64_t>& frames_;
    GuiContext::RenderCounts& counts_;
    std::function<void()> start_;
    double deadline_s_ = clock_seconds() + 120.0;
  };
  auto resize = [&] {
    watcher = std::thread([&] {
      Window w = 0;
      poll_until([&] { return (w = client->find(kTitle)) != 0; });
      if (w == 0) {
        done = true;
        return;
      }
      // Larger and smaller in turn, each held for a few frames.
      const unsigned sizes[][2] = {{1180, 720}, {1600, 940}, {900, 600}, {1900, 1060}};
      for (int i = 0; i < 12; ++i) {
        XResizeWindow(client->dpy(), w, sizes[i % 4][0], sizes[i % 4][1]);
        XSync(client->dpy(), False);
        const std::uint64_t at = frames.load();
        if (!poll_until([&] { return frames.load() >= at + 8; })) break;
        ++resizes;
      }
      done = true;
    });
  };
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext&) {
    return std::make_unique<Moving>(done, frames, counts, resize);
  });
  if (watcher.joinable()) watcher.join();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(resizes, 12) << "the frames stopped after a resize";
  EXPECT_GT(counts.areas, 0u) << "no frame was rendered in areas, so nothing was tried";
}

// Frames that would draw what the window already shows are not rendered, however
// often the program asks for one; a change is rendered.
TEST(GuiShell, AFrameThatWouldDrawTheSameIsNotRendered) {
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  struct Seen {
    bool settled = false, changed_rendered = false, settled_again = false;
  } seen;
  class Still final : public GuiApp {
   public:
    explicit Still(Seen& seen) : seen_(seen) {}
    void update(GuiContext& gui) override {
      // Quiet: the count has not moved for ten frames (events at the start are rendered).
      const std::uint64_t rendered = gui.rendered_frames();
      quiet_ = rendered == last_ ? quiet_ + 1 : 0;
      last_ = rendered;
      if (!seen_.settled && quiet_ >= 10) {
        seen_.settled = true;
        text_ = "two";
        before_change_ = rendered;
      } else if (seen_.settled && !seen_.changed_rendered && rendered > before_change_) {
        seen_.changed_rendered = true;
      } else if (seen_.changed_rendered && quiet_ >= 10) {
        seen_.settled_again = true;
      }
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("still", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted(text_.c_str());
      ImGui::End();
      if (seen_.settled_again || clock_seconds() > deadline_s_) {
        gui.close_window();
      } else {
        gui.repaint_after_ms(5);
      }
    }
    void on_exit() override {}

   private:
    Seen& seen_;
    std::string text_ = "one";
    std::uint64_t last_ = ~0ull, before_change_ = 0;
    int quiet_ = 0;
    double deadline_s_ = clock_seconds() + 60.0;
  };
  const std::string failure = run_gui_shell("Vesperine", main_window_options(),
                                            [&](GuiContext&) { return std::make_unique<Still>(seen); });
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(seen.settled);
  EXPECT_TRUE(seen.changed_rendered);
  EXPECT_TRUE(seen.settled_again);
}

// A still window that, told once from another thread (as a job's answer wakes
// the window, once), opens a small window that sizes itself to its text. With
// `counting`, a line of the still window then changes on every frame.
class OpensANote final : public GuiApp {
 public:
  struct Shared {
    std::atomic<bool> open{false}, done{false};
    std::atomic<std::uint64_t> frames{0};
    std::atomic<RepaintSignal*> signal{nullptr};  // the shell's, from the first frame on
    // Closes the window, waking it: nothing else would.
    void finish() {
      done = true;
      if (RepaintSignal* s = signal.load()) s->request_repaint();
    }
  };
  static constexpr unsigned long kNoteRgb = 0xe62828;

  OpensANote(Shared& shared, bool counting) : shared_(shared), counting_(counting) {}
  void update(GuiContext& gui) override {
    const std::uint64_t frame = ++shared_.frames;
    if (!signal_) {
      signal_ = gui.repaint_signal();
      shared_.signal = signal_.get();
    }
    const bool open = shared_.open;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(200, 200, 190, 255));
    ImGui::Begin("still", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Psalm 23");
    if (counting_ && open) ImGui::Text("frame %llu", static_cast<unsigned long long>(frame));
    ImGui::End();
    ImGui::PopStyleColor();
    if (open) {
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0xe6, 0x28, 0x28, 255));
      ImGui::Begin("note", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
      ImGui::TextUnformatted("Opened by a job's answer, and long enough to measure");
      ImGui::End();
      ImGui::PopStyleColor();
    }
    if (shared_.done || clock_seconds() > deadline_s_) gui.close_window();
  }
  void on_exit() override {}

 private:
  Shared& shared_;
  bool counting_;
  std::shared_ptr<RepaintSignal> signal_;
  double deadline_s_ = clock_seconds() + 120.0;
};

// Waits until no frame has been drawn for half a second; false at the limit.
bool wait_quiet(const std::atomic<std::uint64_t>& frames, double limit_s = 30.0) {
  std::uint64_t last = frames.load();
  double quiet_since = clock_seconds();
  return poll_until(
      [&] {
        const std::uint64_t now = frames.load();
        if (now != last) {
          last = now;
          quiet_since = clock_seconds();
        }
        return clock_seconds() - quiet_since >= 0.5;
      },
      limit_s);
}

// The window is woken once and opens a window that sizes itself to its content,
// which Dear ImGui measures on one frame and draws on the next: it is on the
// screen with nothing else waking the window.
TEST(GuiShell, AWindowOpenedByOneWakeIsOnTheScreen) {
  test::WatchedDisplay server;
  ASSERT_TRUE(server.client) << "no X server or no client of it";
  const std::shared_ptr<Client> client = server.client;
  OpensANote::Shared shared;
  bool shown = false;
  std::thread watcher([&] {
    Window w = 0;
    if (poll_until([&] { return shared.signal.load() != nullptr && (w = client->find(kTitle)) != 0; }) &&
        poll_until([&] { return client->share_drawn(w) > 0.9; }) && wait_quiet(shared.frames)) {
      shared.open = true;
      shared.signal.load()->request_repaint();
      shown = poll_until([&] { return client->grab(w, 104, 104, 40, 8).share_near(OpensANote::kNoteRgb) > 0.9; }, 10.0);
    }
    shared.finish();
  });
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext&) {
    return std::make_unique<OpensANote>(shared, false);
  });
  watcher.join();
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(shown) << "the new window was measured and never drawn";
}

// After a frame that changed, frames follow without any wake until the change is
// whole; something that changes on every frame does not keep them coming.
TEST(GuiShell, FramesFollowAChangeAndThenStop) {
  test::WatchedDisplay server;
  ASSERT_TRUE(server.client) << "no X server or no client of it";
  const std::shared_ptr<Client> client = server.client;
  OpensANote::Shared shared;
  std::uint64_t at_wake = 0, after = 0;
  bool followed = false, stopped = false;
  std::thread watcher([&] {
    Window w = 0;
    if (poll_until([&] { return shared.signal.load() != nullptr && (w = client->find(kTitle)) != 0; }) &&
        wait_quiet(shared.frames)) {
      at_wake = shared.frames.load();
      shared.open = true;
      shared.signal.load()->request_repaint();
      followed = poll_until([&] { return shared.frames.load() >= at_wake + 2; });
      stopped = followed && wait_quiet(shared.frames);
      after = shared.frames.load();
    }
    shared.finish();
  });
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext&) {
    return std::make_unique<OpensANote>(shared, true);
  });
  watcher.join();
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(followed) << "no frame followed the one that changed";
  EXPECT_TRUE(stopped) << "the window kept drawing: " << after - at_wake << " frames";
}

// A thread that outlives the window (an encoder still saving its recording when
// the quit stopped waiting for it) wakes it after GLFW has ended: the wake does
// nothing, and GLFW has nothing to report about a call it should never have had.
std::atomic<int> g_glfw_errors{0};

TEST(GuiShell, AWakeAfterTheWindowIsGoneDoesNothing) {
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  class ClosesAtOnce final : public GuiApp {
   public:
    explicit ClosesAtOnce(std::shared_ptr<RepaintSignal>& signal) : signal_(signal) {}
    void update(GuiContext& gui) override {
      signal_ = gui.repaint_signal();
      gui.close_window();
    }
    void on_exit() override {}

   private:
    std::shared_ptr<RepaintSignal>& signal_;
  };
  std::shared_ptr<RepaintSignal> signal;
  const std::string failure = run_gui_shell("Vesperine", main_window_options(), [&](GuiContext&) {
    return std::make_unique<ClosesAtOnce>(signal);
  });
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(signal);
  glfwSetErrorCallback([](int, const char*) { ++g_glfw_errors; });
  std::thread late([&] {
    signal->request_repaint();
    signal->request_picture_repaint();
  });
  late.join();
  glfwSetErrorCallback(nullptr);
  EXPECT_EQ(g_glfw_errors.load(), 0) << "GLFW was called after it had ended";
}

}  // namespace
}  // namespace vesperine
