// The centre strip and the output windows.
// - UI-thread CPU of one whole frame of the main window (headless, Dear ImGui
//   without drawing) with Psalm 119 at one verse per slide (176 tiles), against
//   the same frame with an empty slide list (the baseline).
// - Texture uploads per frame while nothing changes, and per new picture.
// - The whole program's CPU with the projector window open and nothing moving,
//   against the same program without it (real shell on a private Xvfb).
// - During a slide's fade, the share of published pictures the projector window
//   showed (real shell).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_support.h"
#include "bible/passage.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/shell_driver.h"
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

// During a fade every published picture reaches the projector window: the UI
// uploads each new picture and every frame draws the window with it.
void BM_ProjectorFollowsAFade(benchmark::State& state) {
  test::XvfbServer x(1920, 1080);
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  for (auto _ : state) {
    test::TempDir dir;
    std::uint64_t first = 0, last = 0, seen = 0, previous = 0;
    double until = 0.0;
    std::vector<test::ShellDriver::Step> steps = {
        {"pictures in", [](App& a) { return a.frame_count > 20 && a.textures[0].has_value(); },
         [&](App& a, GuiContext&) {
           goto_slide(a, 1);  // a fade of the current transition
           first = previous = engine_frames(*a.engine).counter;
           until = clock_seconds() + 1.5;
         }},
        {"fade over",
         [&](App& a) {
           if (a.shown_publish_count != previous) {
             ++seen;
             previous = a.shown_publish_count;
           }
           last = a.shown_publish_count;
           return clock_seconds() > until;
         },
         nullptr},
    };
    test::ShellDriver::Results results;
    WindowOptions options;
    options.title = "Vesperine";
    options.app_id = "vesperine";
    run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
      LaunchArgs args = test::fresh_args();
      args.projector = "window";
      auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
      return std::make_unique<test::ShellDriver>(std::move(app), steps, results);
    });
    state.counters["published"] = static_cast<double>(last - first);
    state.counters["shown"] = static_cast<double>(seen);
    state.counters["shown_share"] = last > first ? static_cast<double>(seen) / static_cast<double>(last - first) : 0.0;
  }
}
BENCHMARK(BM_ProjectorFollowsAFade)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vesperine
