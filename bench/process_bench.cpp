// Starting a child process from a program holding 64 MB and 1 GB of memory
// (picture buffers, Bibles, fonts), while another thread keeps writing to memory as the
// mixer does. Figures: the time to start a child (until it has called execve),
// and the longest pause that writing thread saw during the run.
// Baseline in the same run: the same writing thread while nothing is started
// (its longest pause is scheduling noise), and fork + execv, the way children
// were started before (fork copies the page tables and stalls the other threads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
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

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kTouchedBytes = std::size_t(64) << 20;

// The program's own memory, written once so it is resident.
struct Ballast {
  explicit Ballast(std::size_t bytes) : size(std::max(bytes, kTouchedBytes)), memory(new unsigned char[size]) {
    std::memset(memory.get(), 1, size);
  }
  std::size_t size;
  std::unique_ptr<unsigned char[]> memory;
};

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
  long long pauses_over_1ms() const { return long_pauses_.load(); }
  bool realtime() const { return realtime_.load(); }

 private:
  void run() {
    // Where allowed, real-time priority keeps other programs on the machine
    // from pre-empting this thread, so the pauses left are the ones the
    // starts cause (taking page-table locks cannot be pre-empted away).
    sched_param param{};
    param.sched_priority = 10;
    realtime_ = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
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
        long_pauses_ = 0;
        continue;
      }
      if (gap > longest_ns_.load(std::memory_order_relaxed)) longest_ns_ = gap;
      if (gap > 1'000'000) ++long_pauses_;
    }
  }

  unsigned char* memory_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reset_{true};
  std::atomic<long long> longest_ns_{0};
  std::atomic<long long> long_pauses_{0};
  std::atomic<bool> realtime_{false};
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

enum class Way { Nothing, Fork, Spawn, SpawnDyingWithProgram };

// Argument: the program's memory in MB (at least the 64 MB the writing thread uses).
void run_starts(benchmark::State& state, Way way) {
  Ballast ballast(std::size_t(state.range(0)) << 20);
  Toucher toucher(ballast.memory.get());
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
      case Way::Spawn:
      case Way::SpawnDyingWithProgram: {
        SpawnOptions options;
        options.die_with_parent = way == Way::SpawnDyingWithProgram;
        auto r = spawn_process({"/bin/true"}, options);
        if (r.ok()) child = std::move(r.process);
        break;
      }
    }
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (way == Way::Fork && pid < 0) state.SkipWithError("fork failed");
    if (way != Way::Nothing && way != Way::Fork && !child) state.SkipWithError("spawn failed");
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (child) child->wait();
    // About as often as a busy service starts children, and the writing
    // thread gets time to see the effects between starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  state.counters["longest_pause_us"] = toucher.longest_pause_us();
  state.counters["pauses_over_1ms"] = double(toucher.pauses_over_1ms());
  state.counters["resident_mb"] = resident_mb();
  state.counters["realtime"] = toucher.realtime() ? 1 : 0;
}

void BM_Baseline_NothingStarted(benchmark::State& state) { run_starts(state, Way::Nothing); }
void BM_Baseline_ForkExec(benchmark::State& state) { run_starts(state, Way::Fork); }
void BM_SpawnProcess(benchmark::State& state) { run_starts(state, Way::Spawn); }
// Handed to the starter thread and back.
void BM_SpawnProcess_DieWithParent(benchmark::State& state) { run_starts(state, Way::SpawnDyingWithProgram); }

BENCHMARK(BM_Baseline_NothingStarted)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ForkExec)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnProcess)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnProcess_DieWithParent)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
