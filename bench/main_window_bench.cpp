// The main window's CPU cost while nothing moves: the real program on a private
// Xvfb, started fresh (no live session, nothing playing), measured over 10 s.
// Baseline, measured in the same run: the same program drawing frames back to
// back (its capture run, which repaints at once after every frame).
//
// BM_RightTabIdleCpu: the same App in this process, in the real shell on that
// Xvfb, with one right-column tab shown and a private PulseAudio server whose
// sine microphone keeps the meters moving (nothing else changes), or with no
// microphone at all, or with music playing as well; rendering only the
// rectangles that changed against rendering every changed frame whole. The process's
// CPU is split by thread (UI thread, Mesa's llvmpipe renderer threads, the sound
// mixer and the rest), so the drawing cost is seen apart from the software GPU.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/app.h"
#include "app/gui.h"
#include "platform/clock.h"
#include "platform/device_types.h"
#include "platform/process.h"
#include "support/pulse_server.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::filesystem::path program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vesperine";
}

struct Xvfb {
  std::optional<Process> process;
  std::string display;
  Xvfb() {
    SpawnOptions o;
    o.stdout_mode = Stdio::Pipe;
    auto s = spawn_process({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, o);
    if (!s.ok()) return;
    process = std::move(s.process);
    UniqueFd out = process->take_stdout();
    LineReader reader(out.get());
    std::string line;
    if (reader.next(line) && !line.empty()) display = ":" + line;
    std::this_thread::sleep_for(300ms);
  }
  ~Xvfb() {
    if (!process) return;
    process->kill();
    process->wait();
  }
};

void BM_MainWindowIdleCpu(benchmark::State& state) {
  Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("vesperine-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  for (auto _ : state) {
    // Baseline: frames back to back, start-up included (the capture run's 120 frames).
    const double before = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto shot = spawn_process({program().string(), "--fresh", "--screenshot", (home / "shot.png").string()}, {});
    if (!shot.ok()) {
      state.SkipWithError("the program did not start");
      return;
    }
    shot.process->wait();
    const double busy_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double busy_pct = 100.0 * (children_cpu_seconds() - before) / busy_wall;

    // Idle: started fresh, left alone 3 s to settle, then 10 s measured.
    auto idle = spawn_process({program().string(), "--fresh"}, {});
    if (!idle.ok()) {
      state.SkipWithError("the program did not start");
      return;
    }
    std::this_thread::sleep_for(3s);
    const pid_t pid = idle.process->pid();
    const std::optional<double> a = process_cpu_seconds(pid), xa = process_cpu_seconds(x.process->pid());
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const std::optional<double> b = process_cpu_seconds(pid), xb = process_cpu_seconds(x.process->pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    idle.process->kill();
    idle.process->wait();
    if (!a || !b || !xa || !xb) {
      state.SkipWithError("could not read the process's CPU time");
      return;
    }
    const double idle_pct = 100.0 * (*b - *a) / wall;
    state.counters["idle_cpu_pct"] = idle_pct;
    state.counters["xvfb_cpu_pct"] = 100.0 * (*xb - *xa) / wall;
    state.counters["busy_cpu_pct"] = busy_pct;
    state.counters["idle_to_busy"] = busy_pct > 0 ? idle_pct / busy_pct : 0.0;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_MainWindowIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

// ---- One tab shown, in this process ----

// CPU seconds of this process's threads, summed by what they do.
struct ThreadCpu {
  double ui = 0, renderer = 0, mixer = 0, other = 0;
  double total() const { return ui + renderer + mixer + other; }
};

// Threads an earlier run left behind: the App's sound engine and compositor run
// for the rest of the process, as in the program, so a later run in the same
// process must not count them.
std::set<std::string> g_earlier_threads;

void forget_earlier_threads() {
  g_earlier_threads.clear();
  const std::string self = std::to_string(getpid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string id = task.path().filename().string();
    if (id != self) g_earlier_threads.insert(id);
  }
}

ThreadCpu thread_cpu() {
  ThreadCpu out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::string self = std::to_string(getpid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (g_earlier_threads.count(task.path().filename().string()) != 0) continue;
    std::ifstream in(task.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; rest >> field; ++i) {
      if (i == 14) user = std::stod(field);
      if (i == 15) {
        system = std::stod(field);
        break;
      }
    }
    const double s = (user + system) / tick;
    if (task.path().filename() == self) {
      out.ui += s;
    } else if (name.starts_with("llvmpipe")) {
      out.renderer += s;
    } else if (name == "mixer") {
      out.mixer += s;
    } else {
      out.other += s;
    }
  }
  return out;
}

LaunchArgs fresh() {
  LaunchArgs a;
  a.fresh = true;
  return a;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The App as the program runs it; shows one tab, lets it settle 5 s (start-up work
// spills past 3 s on a loaded machine), measures 10 s.
class TabIdleRun final : public GuiApp {
 public:
  struct Result {
    ThreadCpu cpu;
    double wall_s = 0;
    std::uint64_t frames = 0;
    double update_s = 0;  // UI-thread CPU inside App::update (building the frame, no OpenGL)
    bool mic_listening = false;
    GuiContext::RenderCounts renders;  // over the measured span
  };
  TabIdleRun(GuiContext& gui, RightTab tab, std::optional<std::filesystem::path> music, Result& result,
             bool desktop_view = false)
      : app_(gui, fresh()), tab_(tab), result_(result) {
    app_.right_tab = tab_;
    if (desktop_view) {
      // Cameras & screens open with the whole desktop listed and selected.
      app_.strip_sources = {{kWholeDesktopId, "Whole desktop", 1}};
      app_.selected_source = Background::camera(kWholeDesktopId);
      app_.sources_view_open = true;
    }
    if (music) {
      app_.library.playlist = {music->string()};
      play_music_track(app_, 0);
    }
    start_s_ = clock_seconds();
  }
  void update(GuiContext& gui) override {
    const double u0 = thread_cpu_seconds();
    app_.update(gui);
    if (measure_from_s_) update_s_ += thread_cpu_seconds() - u0;
    const double now = clock_seconds();
    if (done_) return;
    if (!measure_from_s_ && now - start_s_ >= 5.0) {
      measure_from_s_ = now;
      cpu0_ = thread_cpu();
      frame0_ = gui.frame_number();
      renders0_ = gui.render_counts();
    } else if (measure_from_s_ && now - *measure_from_s_ >= 10.0) {
      const ThreadCpu cpu1 = thread_cpu();
      result_.cpu = {cpu1.ui - cpu0_.ui, cpu1.renderer - cpu0_.renderer, cpu1.mixer - cpu0_.mixer,
                     cpu1.other - cpu0_.other};
      result_.wall_s = now - *measure_from_s_;
      result_.frames = gui.frame_number() - frame0_;
      result_.update_s = update_s_;
      const GuiContext::RenderCounts renders = gui.render_counts();
      result_.renders = {renders.whole - renders0_.whole, renders.areas - renders0_.areas};
      result_.mic_listening = app_.engine->sound->mic_status->get().starts_with("Listening");
      done_ = true;
      gui.close_window();
      return;
    }
    // Woken at the next step even if nothing on screen moves.
    const double next_s = measure_from_s_ ? *measure_from_s_ + 10.0 : start_s_ + 5.0;
    gui.repaint_after_ms(static_cast<int>(std::ceil((next_s - now) * 1000.0)) + 1);
  }
  void on_exit() override { app_.on_exit(); }
  bool exit_finished() override { return app_.exit_finished(); }

 private:
  App app_;
  RightTab tab_;
  Result& result_;
  double start_s_ = 0;
  std::optional<double> measure_from_s_;
  ThreadCpu cpu0_;
  std::uint64_t frame0_ = 0;
  GuiContext::RenderCounts renders0_;
  double update_s_ = 0;
  bool done_ = false;
};

void BM_RightTabIdleCpu(benchmark::State& state) {
  Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  test::PulseServer pulse;  // its sine source is the computer's default input
  if (!pulse.running()) {
    state.SkipWithError(("PulseAudio did not start: " + pulse.error()).c_str());
    return;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesperine-bench-tab-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  const auto tab = static_cast<RightTab>(state.range(0));
  std::optional<std::filesystem::path> music;
  if (state.range(1) >= 2) {
    // Music the whole time: every meter but the microphone's moves all the time.
    music = home / "tone.wav";
    auto made = spawn_process({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=40",
                               "-ar", "48000", "-ac", "2", music->string()},
                              {});
    if (!made.ok() || !made.process->wait().success()) {
      state.SkipWithError("ffmpeg could not make the music");
      return;
    }
  }
  if (state.range(1) == 0 || state.range(1) == 2) {
    // No microphone at all: every meter rests.
    const std::optional<std::string> modules = pulse.pactl({"list", "short", "modules"});
    std::istringstream lines(modules.value_or(""));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("module-sine-source") != std::string::npos) pulse.unload_module(std::atoi(line.c_str()));
    }
  }
  for (auto _ : state) {
    forget_earlier_threads();
    TabIdleRun::Result r;
    WindowOptions options;
    options.title = "Vesperine: church live & projection";
    options.app_id = "vesperine";
    options.redraw_areas = state.range(2) != 0;
    const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
      return std::make_unique<TabIdleRun>(gui, tab, music, r);
    });
    if (!failure.empty() || r.wall_s <= 0) {
      state.SkipWithError(("the window did not run: " + failure).c_str());
      break;
    }
    auto pct = [&](double s) { return 100.0 * s / r.wall_s; };
    state.counters["idle_cpu_pct"] = pct(r.cpu.total());
    state.counters["ui_thread_pct"] = pct(r.cpu.ui);
    state.counters["llvmpipe_pct"] = pct(r.cpu.renderer);
    state.counters["mixer_pct"] = pct(r.cpu.mixer);
    state.counters["other_threads_pct"] = pct(r.cpu.other);
    state.counters["frames_per_s"] = static_cast<double>(r.frames) / r.wall_s;
    state.counters["ui_ms_per_frame"] = r.frames > 0 ? 1000.0 * r.cpu.ui / static_cast<double>(r.frames) : 0.0;
    state.counters["update_us_per_frame"] =
        r.frames > 0 ? 1e6 * r.update_s / static_cast<double>(r.frames) : 0.0;
    state.counters["update_pct"] = pct(r.update_s);
    state.counters["mic_listening"] = r.mic_listening ? 1 : 0;
    state.counters["whole_renders_per_s"] = static_cast<double>(r.renders.whole) / r.wall_s;
    state.counters["area_renders_per_s"] = static_cast<double>(r.renders.areas) / r.wall_s;
  }
  std::filesystem::remove_all(home);
}
// On-air graphics (what the program starts on) and Sound; a microphone that
// delivers sound (1), none at all (0), no microphone and music playing (2), or
// music and the microphone (3); changed frames rendered only where they changed
// (areas 1) or whole (areas 0, the baseline of the same run).
BENCHMARK(BM_RightTabIdleCpu)
    ->ArgNames({"tab", "mic", "areas"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 2, 1})
    ->Args({1, 2, 1})
    ->Args({0, 3, 0})
    ->Args({0, 3, 1})
    ->Args({1, 3, 0})
    ->Args({1, 3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The Cameras & screens view showing the "Whole desktop" tile, selected, so
// FFmpeg captures this Xvfb display (x11grab) for the tile and the big preview.
// The program's process only (FFmpeg's capture is a child of its own); frames
// changed only in the pictures rendered there (areas 1) or whole (areas 0).
void BM_DesktopTileCpu(benchmark::State& state) {
  Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  test::PulseServer pulse;
  if (!pulse.running()) {
    state.SkipWithError(("PulseAudio did not start: " + pulse.error()).c_str());
    return;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesperine-bench-desktop-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  for (auto _ : state) {
    forget_earlier_threads();
    TabIdleRun::Result r;
    WindowOptions options;
    options.title = "Vesperine: church live & projection";
    options.app_id = "vesperine";
    options.redraw_areas = state.range(0) != 0;
    const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
      return std::make_unique<TabIdleRun>(gui, RightTab{}, std::nullopt, r, true);
    });
    if (!failure.empty() || r.wall_s <= 0) {
      state.SkipWithError(("the window did not run: " + failure).c_str());
      break;
    }
    auto pct = [&](double s) { return 100.0 * s / r.wall_s; };
    state.counters["process_cpu_pct"] = pct(r.cpu.total());
    state.counters["ui_thread_pct"] = pct(r.cpu.ui);
    state.counters["llvmpipe_pct"] = pct(r.cpu.renderer);
    state.counters["other_threads_pct"] = pct(r.cpu.other + r.cpu.mixer);
    state.counters["frames_per_s"] = static_cast<double>(r.frames) / r.wall_s;
    state.counters["whole_renders_per_s"] = static_cast<double>(r.renders.whole) / r.wall_s;
    state.counters["area_renders_per_s"] = static_cast<double>(r.renders.areas) / r.wall_s;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_DesktopTileCpu)->ArgNames({"areas"})->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesperine
