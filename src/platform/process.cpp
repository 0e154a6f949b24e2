// Linux side of the process layer (see process.h).
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

std::size_t read_full(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    long n = read_some(fd, p + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool LineReader::next(std::string& line) {
  for (;;) {
    // Look for an ending in what is buffered.
    while (start_ < buffer_.size()) {
      if (skip_lf_) {
        skip_lf_ = false;
        if (buffer_[start_] == '\n') {
          ++start_;
          continue;
        }
      }
      std::size_t end = buffer_.find_first_of("\r\n", start_);
      if (end == std::string::npos) break;
      line.assign(buffer_, start_, end - start_);
      skip_lf_ = buffer_[end] == '\r';
      start_ = end + 1;
      return true;
    }
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    if (eof_) {
      if (buffer_.empty()) return false;
      line.swap(buffer_);
      buffer_.clear();
      return true;
    }
    char chunk[4096];
    long n = read_some(fd_, chunk, sizeof chunk);
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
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
    const pid_t pid = pid_;
    try {
      std::thread([pid] {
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
  return ::kill(pid_, SIGKILL) == 0;
}

std::optional<ExitStatus> Process::try_wait() {
  if (status_ || pid_ <= 0) return status_;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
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
    r = ::waitpid(pid_, &st, 0);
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

// The file execv will run: a name with a slash as given, else the first
// executable file of that name on PATH. Resolved before fork so the child only
// makes async-signal-safe calls.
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
      return true;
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
      return true;
    }
  }
  return true;
}

[[noreturn]] void child_fail(int report_fd) {
  int e = errno;
  ssize_t ignored = ::write(report_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// Puts `fd` at `target` in the child, open across exec.
void child_place(int fd, int target, int report_fd) {
  if (fd < 0) return;
  if (fd == target) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) < 0) child_fail(report_fd);
    return;
  }
  if (::dup2(fd, target) < 0) child_fail(report_fd);
}

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  ignore_sigpipe();
  SpawnResult result;
  if (argv.empty()) {
    result.error = error_text(EINVAL);
    return result;
  }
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
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = error_text(errno);
    return result;
  }
  UniqueFd report_read(report[0]), report_write(report[1]);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    result.error = error_text(errno);
    return result;
  }
  if (pid == 0) {
    // Child: async-signal-safe calls only.
    const int rfd = report_write.get();
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    if (options.die_with_parent) {
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(rfd);
      if (::getppid() != parent) _exit(127);  // the parent already went
    }
    child_place(in.child.get(), 0, rfd);
    child_place(out.child.get(), 1, rfd);
    child_place(er.child.get(), 2, rfd);
    // Nothing else the program holds open (sockets, other children's pipes)
    // may leak into this child.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(program->c_str(), args.data());
    child_fail(rfd);
  }

  report_write.reset();
  in.child.reset();
  out.child.reset();
  er.child.reset();

  int child_errno = 0;
  if (read_full(report_read.get(), &child_errno, sizeof child_errno) == sizeof child_errno) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    result.error = error_text(child_errno);
    return result;
  }

  Process p;
  p.pid_ = pid;
  p.stdin_ = std::move(in.parent);
  p.stdout_ = std::move(out.parent);
  p.stderr_ = std::move(er.parent);
  result.process = std::move(p);
  return result;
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

}  // namespace vesperine
