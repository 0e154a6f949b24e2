// Starting a child process from a program holding 1 GB of memory (picture
// buffers, Bibles, fonts), while another thread keeps writing to memory as the
// mixer does. Figures: the time to start a child (until it has called execve),
// and the longest pause that writing thread saw during the run.
// Baseline in the same run: the same writing thread while nothing is started
// (its longest pause is scheduling noise), and fork + execv, the way children
// were started before (fork copies the page tables and stalls the other threads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace vesperine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBallastBytes = std::size_t(1) << 30;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kTouchedBytes = std::size_t(64) << 20;

// 1 GB written once, so it is resident: the program's own memory.
unsigned char* ballast() {
  static std::unique_ptr<unsigned char[]> memory = [] {
    std::unique_ptr<unsigned char[]> m(new unsigned char[kBallastBytes]);
    std::memset(m.get(), 1, kBallastBytes);
    return m;
  }();
  return memory.get();
}

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Writes one byte per page, round and round a 64 MB part of the ballast, and
// keeps the longest time between two writes.
class Toucher {
 public:
  explicit Toucher(unsigned char* memory) : memory_(memory), thread_([this] { run(); }) {}
  ~Toucher() {
    stop_ = true;
    thread_.join();
  }
  void reset() { reset_ = true; }
  double longest_pause_us() const { return double(longest_ns_.load()) / 1e3; }

 private:
  void run() {
    std::size_t at = 0;
    auto last = Clock::now();
    while (!stop_) {
      memory_[at] += 1;
      at = (at + kPageBytes) % kTouchedBytes;
      const auto now = Clock::now();
      const long long gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
      last = now;
      if (reset_.exchange(false)) {
        longest_ns_ = 0;
      } else if (gap > longest_ns_.load(std::memory_order_relaxed)) {
        longest_ns_ = gap;
      }
    }
  }

  unsigned char* memory_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reset_{true};
  std::atomic<long long> longest_ns_{0};
  std::thread thread_;
};

// The way children were started before: fork, then execv, the parent waiting
// on a close-on-exec pipe until the child has called execv.
pid_t fork_start(const char* program) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  char* const argv[] = {const_cast<char*>(program), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(program, argv);
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  int e = 0;
  const bool failed = ::read(report[0], &e, sizeof e) == sizeof e;
  ::close(report[0]);
  if (failed && pid > 0) {
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

enum class Way { Nothing, Fork, Spawn };

void run_starts(benchmark::State& state, Way way) {
  Toucher toucher(ballast());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  toucher.reset();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pid_t pid = -1;
    std::optional<Process> child;
    switch (way) {
      case Way::Nothing:
        break;
      case Way::Fork:
        pid = fork_start("/bin/true");
        break;
      case Way::Spawn: {
        auto r = spawn_process({"/bin/true"}, {});
        if (r.ok()) child = std::move(r.process);
        break;
      }
    }
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (way == Way::Fork && pid < 0) state.SkipWithError("fork failed");
    if (way == Way::Spawn && !child) state.SkipWithError("spawn failed");
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (child) child->wait();
    // About as often as a busy service starts children, and the writing
    // thread gets time to see the effects between starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  state.counters["longest_pause_us"] = toucher.longest_pause_us();
  state.counters["resident_mb"] = resident_mb();
}

void BM_Baseline_NothingStarted(benchmark::State& state) { run_starts(state, Way::Nothing); }
void BM_Baseline_ForkExec(benchmark::State& state) { run_starts(state, Way::Fork); }
void BM_SpawnProcess(benchmark::State& state) { run_starts(state, Way::Spawn); }

BENCHMARK(BM_Baseline_NothingStarted)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ForkExec)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnProcess)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
