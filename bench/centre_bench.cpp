// The centre strip and the output windows.
// - UI-thread CPU of one whole frame of the main window (headless, Dear ImGui
//   without drawing) with Psalm 119 at one verse per slide (176 tiles), against
//   the same frame with an empty slide list (the baseline).
// - Texture uploads per frame while nothing changes, and per new picture.
// - The whole program's CPU with the projector window open and nothing moving,
//   against the same program without it (real shell on a private Xvfb).
// - During a slide's fade, the share of published pictures the projector window
//   showed, and the frames of the main window and of the output windows alone
//   (real shell).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_support.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

// ---- Headless frames ----

struct Headless {
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
  Headless() {
    app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    app->settings.verses_per_slide = 1;
  }
};

void BM_MainWindowFrame(benchmark::State& state) {
  Headless h;
  if (state.range(0) > 0) {
    show_passage(*h.app, 18, 119, std::optional<std::uint16_t>(1), std::nullopt, false);  // Psalm 119
  } else {
    set_slides(*h.app, "", {}, std::nullopt);
  }
  for (int i = 0; i < 5; ++i) h.gui.frame(*h.app);
  for (auto _ : state) h.gui.frame(*h.app);
  state.counters["tiles"] = static_cast<double>(h.app->slides.size());
}
BENCHMARK(BM_MainWindowFrame)->Arg(0)->Arg(176)->Unit(benchmark::kMicrosecond);

// Uploads of the two output textures: none while the pictures stay, one each per new picture.
void BM_OutputUploads(benchmark::State& state) {
  Headless h;
  auto uploads = [&] { return h.gui.textures["screen"].uploads + h.gui.textures["stream"].uploads; };
  for (auto _ : state) {
    state.PauseTiming();
    // Settle: the start slide's pictures are in.
    for (int i = 0; i < 200 && engine_frames(*h.app->engine).counter == 0; ++i) std::this_thread::sleep_for(5ms);
    // ...and no fade is running: no new picture for 400 ms.
    for (std::uint64_t c = 0; c != engine_frames(*h.app->engine).counter;) {
      c = engine_frames(*h.app->engine).counter;
      std::this_thread::sleep_for(400ms);
    }
    h.gui.frame(*h.app);
    const int before_idle = uploads();
    const std::uint64_t published_before = engine_frames(*h.app->engine).counter;
    for (int i = 0; i < 100; ++i) h.gui.frame(*h.app);
    const int idle_uploads = uploads() - before_idle;
    const std::uint64_t idle_publishes = engine_frames(*h.app->engine).counter - published_before;
    // One change: the frames after it upload the new pictures once.
    toggle_black(*h.app->engine, 0, 0);
    const std::uint64_t before_change = engine_frames(*h.app->engine).counter;
    while (engine_frames(*h.app->engine).counter == before_change) std::this_thread::sleep_for(1ms);
    const int before = uploads();
    for (int i = 0; i < 3; ++i) h.gui.frame(*h.app);
    state.ResumeTiming();
    state.counters["idle_frames"] = 100;
    state.counters["idle_publishes"] = static_cast<double>(idle_publishes);
    state.counters["idle_uploads"] = idle_uploads;
    state.counters["uploads_after_change"] = uploads() - before;
  }
}
BENCHMARK(BM_OutputUploads)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The real program ----

// Share of one core the program used over 10 s, after 6 s of start-up.
std::optional<double> idle_share(const std::string& display, std::vector<std::string> extra) {
  std::vector<std::string> argv = {VESPERINE_PROGRAM, "--fresh"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  setenv("DISPLAY", display.c_str(), 1);
  auto spawned = spawn_process(argv, SpawnOptions{});
  if (!spawned.ok()) return std::nullopt;
  std::this_thread::sleep_for(6s);
  const auto a = process_cpu_seconds(spawned.process->pid());
  const double t0 = clock_seconds();
  std::this_thread::sleep_for(10s);
  const auto b = process_cpu_seconds(spawned.process->pid());
  const double t1 = clock_seconds();
  spawned.process->kill();
  spawned.process->wait();
  if (!a || !b) return std::nullopt;
  return (*b - *a) / (t1 - t0);
}

void BM_IdleWithProjectorWindow(benchmark::State& state) {
  test::XvfbServer x(1920, 1080);
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  for (auto _ : state) {
    const auto without = idle_share(x.display(), {});
    const auto with = idle_share(x.display(), {"--projector", "window"});
    if (!without || !with) {
      state.SkipWithError("the program did not run");
      return;
    }
    state.counters["cpu_pct_without"] = *without * 100.0;
    state.counters["cpu_pct_with_projector"] = *with * 100.0;
    state.counters["x_without"] = *without > 0 ? *with / *without : 0.0;
  }
}
BENCHMARK(BM_IdleWithProjectorWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// During a fade every published picture reaches the projector window: each new
// picture is uploaded and drawn there on its own, while the main window follows
// at its calmer pace. Counted by the App's own tally of pictures each output
// window drew; no test steps draw extra frames.
struct FadeFigures {
  std::uint64_t published = 0, shown = 0;
  int main_frames = 0, window_frames = 0;
};

class FadeCount final : public GuiApp {
 public:
  FadeCount(std::unique_ptr<App> app, FadeFigures& figures) : app_(std::move(app)), f_(figures) {}
  void update(GuiContext& gui) override {
    app_->update(gui);
    f_.main_frames += fading_;
    watch(gui);
  }
  bool update_outputs(GuiContext& gui) override {
    const bool alone = app_->update_outputs(gui);
    f_.window_frames += alone && fading_;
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
    if (counter != last_) {
      last_ = counter;
      changed_s_ = now;
    }
    if (done_) return;
    if (!started_) {
      gui.repaint_after_ms(100);
      if (now > 40.0) gui.close_window();
      if (a.frame_count < 10 || a.ui.outputs.window_pictures[0] == 0 || now - changed_s_ < 0.4) return;
      started_ = true;
      first_ = counter;
      first_shown_ = a.ui.outputs.window_pictures[0];
      fading_ = true;
      goto_slide(a, 1);  // a fade of the current transition
      return;
    }
    gui.repaint_after_ms(400);  // looks again once the pictures may have stopped
    if (now - changed_s_ < 0.35 || a.shown_publish_count != counter) return;
    f_.published = last_ - first_;
    f_.shown = a.ui.outputs.window_pictures[0] - first_shown_;
    done_ = true;
    fading_ = false;
    gui.close_window();
  }

  std::unique_ptr<App> app_;
  FadeFigures& f_;
  bool started_ = false, fading_ = false, done_ = false;
  double changed_s_ = 0.0;
  std::uint64_t first_ = 0, last_ = 0, first_shown_ = 0;
};

void BM_ProjectorFollowsAFade(benchmark::State& state) {
  test::XvfbServer x(1920, 1080);
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  for (auto _ : state) {
    test::TempDir dir;
    FadeFigures f;
    WindowOptions options;
    options.title = "Vesperine";
    options.app_id = "vesperine";
    run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
      LaunchArgs args = test::fresh_args();
      args.projector = "window";
      return std::make_unique<FadeCount>(std::make_unique<App>(gui, args, test::quiet_env(dir.path())), f);
    });
    state.counters["published"] = static_cast<double>(f.published);
    state.counters["shown"] = static_cast<double>(f.shown);
    state.counters["shown_share"] = f.published > 0 ? static_cast<double>(f.shown) / static_cast<double>(f.published) : 0.0;
    state.counters["main_frames"] = f.main_frames;
    state.counters["window_frames"] = f.window_frames;
  }
}
BENCHMARK(BM_ProjectorFollowsAFade)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vesperine
