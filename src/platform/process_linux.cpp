// Linux side of the process layer (see process.h); the shared parts are in process.cpp.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vesperine {

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

void set_pipe_capacity(int fd, std::size_t bytes) {
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

// ---- Process ----

Process::~Process() { release_to_reaper(); }

Process::Process(Process&& o) noexcept
    : pid_(o.pid_), status_(o.status_), stdin_(std::move(o.stdin_)), stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)) {
  o.pid_ = -1;
  o.status_.reset();
}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    release_to_reaper();
    pid_ = o.pid_;
    status_ = o.status_;
    stdin_ = std::move(o.stdin_);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
    o.pid_ = -1;
    o.status_.reset();
  }
  return *this;
}

void Process::release_to_reaper() {
  if (pid_ > 0 && !status_) {
    // A child nobody waits for would stay a zombie; one small thread per such
    // child collects it whenever it ends, without holding anyone up.
    const pid_t pid = static_cast<pid_t>(pid_);
    try {
      std::thread([pid] {
        ::pthread_setname_np(::pthread_self(), "child-reaper");
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
      // Out of threads: the zombie is the lesser harm.
    }
  }
  pid_ = -1;
  status_.reset();
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
}

static ExitStatus decode_status(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

bool Process::kill() {
  if (pid_ <= 0 || status_) return false;
  return ::kill(static_cast<pid_t>(pid_), SIGKILL) == 0;
}

std::optional<ExitStatus> Process::try_wait() {
  if (status_ || pid_ <= 0) return status_;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid_), &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = decode_status(st);
  } else if (r < 0 && errno == ECHILD) {
    // Collected elsewhere: it is gone, and its pid may already belong to
    // another process, so it must never be signalled again.
    status_ = ExitStatus{};
  }
  return status_;
}

ExitStatus Process::wait() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid_), &st, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode_status(st) : ExitStatus{};
  return *status_;
}

std::optional<ExitStatus> Process::wait_for(int timeout_ms) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  for (;;) {
    if (auto s = try_wait()) return s;
    if (steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// ---- Spawning ----

namespace {

std::string error_text(int err) { return std::strerror(err); }

// The file execve will run: a name with a slash as given, else the first
// executable file of that name on PATH. Resolved before the start so the child
// only makes async-signal-safe calls.
std::optional<std::string> resolve_program(const std::string& name, int& err) {
  err = ENOENT;
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  for (;;) {
    std::size_t colon = path.find(':', pos);
    std::string_view dir = std::string_view(path).substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.push_back('/');
    candidate.append(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (errno == EACCES) err = EACCES;
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return std::nullopt;
}

struct ChildFds {
  UniqueFd parent;  // our end, when a pipe
  UniqueFd child;   // what becomes the child's stdio
};

// Keeps a descriptor meant for the child's stdio away from 0-2, so placing one
// stream can never overwrite another that still has to be placed (possible
// when the program itself runs with a standard stream closed).
bool above_stdio(UniqueFd& fd, int& err) {
  if (fd.get() > 2) return true;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) {
    err = errno;
    return false;
  }
  fd.reset(moved);
  return true;
}

bool make_stdio(Stdio mode, bool child_reads, ChildFds& out, int& err) {
  switch (mode) {
    case Stdio::Inherit:
      return true;
    case Stdio::Null: {
      int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        err = errno;
        return false;
      }
      out.child.reset(fd);
      return above_stdio(out.child, err);
    }
    case Stdio::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        err = errno;
        return false;
      }
      // fds[0] is the reading end.
      out.child.reset(child_reads ? fds[0] : fds[1]);
      out.parent.reset(child_reads ? fds[1] : fds[0]);
      return above_stdio(out.child, err);
    }
  }
  return true;
}

// Everything the child needs, prepared by the parent. The child shares the
// parent's memory until it calls execve, so it reads this in place and writes
// only `error`.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdio[3] = {-1, -1, -1};  // -1: keep the program's own
  bool die_with_parent = false;
  pid_t parent = 0;
  int error = 0;  // set by the child when the program could not be started
};

[[noreturn]] void child_fail(ChildPlan& plan) {
  plan.error = errno != 0 ? errno : EINVAL;
  _exit(127);
}

// Marks every descriptor from 3 up close-on-exec, for kernels without
// close_range's CLOSE_RANGE_CLOEXEC.
void child_cloexec_fallback() {
  struct rlimit limit {};
  int top = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    top = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  for (int fd = 3; fd < top; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Runs in the child between clone and execve, on its own small stack but in
// the parent's memory: async-signal-safe system calls only, no allocation, no
// locks, nothing written but plan.error.
int child_main(void* arg) {
  ChildPlan& plan = *static_cast<ChildPlan*>(arg);

  // A handler of the program must never run here: it would run on the
  // program's memory. Every caught signal goes back to its default; ignored
  // ones stay ignored across exec, except SIGPIPE, which the program ignores
  // for itself only.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler == SIG_DFL || (sa.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }

  if (plan.die_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(plan);
    // The program may have ended between the start and the prctl call; the
    // signal would then never come.
    if (::getppid() != plan.parent) _exit(127);
  }

  for (int target = 0; target < 3; ++target) {
    const int fd = plan.stdio[target];
    if (fd < 0) continue;
    // dup2 leaves the new descriptor open across exec.
    if (::dup2(fd, target) < 0) child_fail(plan);
  }
  // Nothing else the program holds open (sockets, other children's pipes)
  // may leak into this child.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) child_cloexec_fallback();

  sigset_t none;
  sigemptyset(&none);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, NSIG / 8);
  ::execve(plan.program, plan.argv, plan.envp);
  child_fail(plan);
}

// A stack for the child, with a guard page below it; unmapped once the child
// has called execve or ended.
class ChildStack {
 public:
  static constexpr std::size_t kGuardBytes = 4096;
  static constexpr std::size_t kStackBytes = 64 * 1024;
  ChildStack() {
    void* p = ::mmap(nullptr, kGuardBytes + kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    ::mprotect(base_, kGuardBytes, PROT_NONE);
  }
  ~ChildStack() {
    if (base_) ::munmap(base_, kGuardBytes + kStackBytes);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  bool ok() const { return base_ != nullptr; }
  void* top() const { return base_ + kGuardBytes + kStackBytes; }

 private:
  char* base_ = nullptr;
};

// A child as started, before it becomes a Process.
struct Started {
  pid_t pid = -1;  // set when it started
  UniqueFd stdin_end, stdout_end, stderr_end;
  std::string error;  // the system's error text when it did not
};

// Starts the child from the calling thread. clone with CLONE_VM | CLONE_VFORK
// shares the program's memory with the child until its execve instead of
// copying the page tables as fork does: fork stalls every other thread (the
// mixer among them) for milliseconds, the more the bigger the program.
Started spawn_here(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Started result;
  int err = 0;
  auto program = resolve_program(argv[0], err);
  if (!program) {
    result.error = error_text(err);
    return result;
  }

  ChildFds in, out, er;
  if (!make_stdio(options.stdin_mode, true, in, err) || !make_stdio(options.stdout_mode, false, out, err) ||
      !make_stdio(options.stderr_mode, false, er, err)) {
    result.error = error_text(err);
    return result;
  }
  if (options.stdout_pipe_bytes > 0 && out.parent) set_pipe_capacity(out.parent.get(), options.stdout_pipe_bytes);
  if (options.stdin_pipe_bytes > 0 && in.parent) set_pipe_capacity(in.parent.get(), options.stdin_pipe_bytes);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  ChildPlan plan;
  plan.program = program->c_str();
  plan.argv = args.data();
  plan.envp = environ;
  plan.stdio[0] = in.child.get();
  plan.stdio[1] = out.child.get();
  plan.stdio[2] = er.child.get();
  plan.die_with_parent = options.die_with_parent;
  plan.parent = ::getpid();

  ChildStack stack;
  if (!stack.ok()) {
    result.error = error_text(ENOMEM);
    return result;
  }

  // Every signal stays blocked in this thread until the child has called
  // execve, so no handler runs in the child before it has reset them.
  sigset_t all, old;
  sigfillset(&all);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, NSIG / 8);
  const pid_t pid = ::clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_errno = errno;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, NSIG / 8);

  if (pid < 0) {
    result.error = error_text(clone_errno);
    return result;
  }
  if (plan.error != 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    result.error = error_text(plan.error);
    return result;
  }

  result.pid = pid;
  result.stdin_end = std::move(in.parent);
  result.stdout_end = std::move(out.parent);
  result.stderr_end = std::move(er.parent);
  return result;
}

// The kernel sends the parent-death signal when the *thread* that started a
// child ends, not the program: a player started from a short-lived thread
// would lose its decoder. Such children are therefore started by one thread
// that lives as long as the program, so the signal comes only when the
// program itself ends (however it ends).
class ProcessStarter {
 public:
  // Falls back to the calling thread when the starter thread cannot be had.
  Started spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    std::packaged_task<Started()> task([&] { return spawn_here(argv, options); });
    std::future<Started> done = task.get_future();
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      if (running_here()) {
        queue_.push_back(&task);
        queued = true;
      }
    }
    if (!queued) return spawn_here(argv, options);
    wake_.notify_one();
    return done.get();
  }

 private:
  // Guarded by mutex_. In a forked copy of the program the thread is gone.
  bool running_here() {
    if (owner_ == ::getpid()) return true;
    try {
      std::thread(&ProcessStarter::run, this).detach();
    } catch (const std::system_error&) {
      return false;
    }
    owner_ = ::getpid();
    return true;
  }

  void run() {
    ::pthread_setname_np(::pthread_self(), "process-starter");
    for (;;) {
      std::packaged_task<Started()>* task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        task = queue_.front();
        queue_.pop_front();
      }
      (*task)();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // guarded by mutex_
  std::deque<std::packaged_task<Started()>*> queue_;
  pid_t owner_ = 0;
};

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  ignore_sigpipe();
  if (argv.empty()) return SpawnResult{std::nullopt, error_text(EINVAL)};
  Started started;
  if (!options.die_with_parent) {
    started = spawn_here(argv, options);
  } else {
    // Lives as long as the program and is never destroyed: its thread may
    // still be waiting on it while the program exits.
    static ProcessStarter* const starter = new ProcessStarter;
    started = starter->spawn(argv, options);
  }
  if (started.pid <= 0) return SpawnResult{std::nullopt, std::move(started.error)};
  Process p;
  p.pid_ = started.pid;
  p.stdin_ = std::move(started.stdin_end);
  p.stdout_ = std::move(started.stdout_end);
  p.stderr_ = std::move(started.stderr_end);
  return SpawnResult{std::move(p), {}};
}

RunResult run_with_timeout(const std::vector<std::string>& argv, bool capture_stdout, bool capture_stderr,
                           int timeout_ms) {
  using namespace std::chrono;
  RunResult r;
  SpawnOptions opt;
  opt.stdin_mode = Stdio::Null;
  opt.stdout_mode = capture_stdout ? Stdio::Pipe : Stdio::Null;
  opt.stderr_mode = capture_stderr ? Stdio::Pipe : Stdio::Null;
  auto spawned = spawn_process(argv, opt);
  if (!spawned.ok()) {
    r.error = spawned.error;
    return r;
  }
  r.started = true;
  Process& proc = *spawned.process;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  auto remaining_ms = [&] {
    return static_cast<int>(std::max<long long>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
  };

  UniqueFd fds[2] = {proc.take_stdout(), proc.take_stderr()};
  std::string* sinks[2] = {&r.out, &r.err};
  // A runaway program must not fill the memory; the rest is read and dropped.
  constexpr std::size_t kMaxCapture = 16u << 20;
  for (;;) {
    pollfd pfds[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i]) {
        pfds[n] = {fds[i].get(), POLLIN, 0};
        which[n++] = i;
      }
    }
    if (n == 0) break;
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) break;
    int ready = ::poll(pfds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      long got = read_some(pfds[k].fd, buf, sizeof buf);
      if (got <= 0) {
        fds[which[k]].reset();
      } else if (sinks[which[k]]->size() < kMaxCapture) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  // Output closed (or time is up): give the child what is left of the time.
  r.status = proc.wait_for(remaining_ms());
  if (!r.status) {
    r.timed_out = true;
    proc.kill();
    r.status = proc.wait();
  }
  return r;
}

bool process_running(ProcessId pid) {
  const char state = [&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return '\0';
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
  }();
  return state != '\0' && state != 'Z' && state != 'X';
}

std::optional<double> process_cpu_seconds(ProcessId pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; rest >> w;) f.push_back(w);
  if (f.size() < 13) return std::nullopt;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(f[11]) + std::stod(f[12])) / ticks;
}

}  // namespace vesperine
