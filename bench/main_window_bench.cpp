// The main window's CPU cost while nothing moves: the real program on a private
// Xvfb, started fresh (no live session, nothing playing), measured over 10 s.
// Baseline, measured in the same run: the same program drawing frames back to
// back (its capture run, which repaints at once after every frame).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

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

}  // namespace
}  // namespace vesperine
