// Linux side of the quit signals (see quit_signals.h).
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/process.h"

namespace vesperine {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kQuitSignals) / sizeof(kQuitSignals[0]);
constexpr char kSignalByte = 1;
constexpr char kStopByte = 0;

// Process-wide because signal handlers are: the handler can reach nothing else.
// Atomics the handler touches must not take a lock.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_write_fd{-1};     // the handler's end of the pipe; -1 while nothing is caught
std::atomic<int> g_first_signal{0};  // written by the handler, read by any thread
std::atomic<bool> g_installed{false};

std::mutex g_wake_mutex;
std::function<void()> g_wake;  // guarded by g_wake_mutex

// Runs on whichever thread the kernel picks: async-signal-safe calls only, and
// errno left as the interrupted code had it.
extern "C" void on_quit_signal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  g_first_signal.compare_exchange_strong(none, sig);
  const int fd = g_write_fd.load();
  if (fd >= 0) {
    const char b = kSignalByte;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved_errno;
}

void watch_pipe(int fd) {
  ::pthread_setname_np(::pthread_self(), "quit-signals");
  for (;;) {
    char b = kStopByte;
    if (read_some(fd, &b, 1) <= 0 || b == kStopByte) return;
    std::lock_guard lock(g_wake_mutex);
    if (g_wake) g_wake();
  }
}

struct sigaction g_old_actions[kSignalCount];  // written by the constructor, read by the destructor
bool g_caught[kSignalCount] = {};

}  // namespace

QuitSignals::QuitSignals() {
  if (g_installed.exchange(true)) {
    error_ = "the quit signals are already caught elsewhere in this program";
    return;
  }
  int fds[2] = {-1, -1};
  // Only the handler's end is non-blocking: the thread blocks on its end.
  if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    error_ = std::strerror(errno);
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    g_installed = false;
    return;
  }
  try {
    watcher_ = std::thread(watch_pipe, fds[0]);
  } catch (const std::system_error& e) {
    error_ = e.what();
    ::close(fds[0]);
    ::close(fds[1]);
    g_installed = false;
    return;
  }
  read_fd_ = fds[0];
  g_first_signal = 0;
  g_write_fd = fds[1];

  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    g_caught[i] = false;
    if (::sigaction(kQuitSignals[i], nullptr, &g_old_actions[i]) != 0) continue;
    // A signal ignored when the program started stays ignored: that is how
    // nohup and a shell's background job ask for it.
    if (g_old_actions[i].sa_handler == SIG_IGN) continue;
    g_caught[i] = ::sigaction(kQuitSignals[i], &sa, nullptr) == 0;
  }
}

QuitSignals::~QuitSignals() {
  if (!watcher_.joinable()) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_caught[i]) ::sigaction(kQuitSignals[i], &g_old_actions[i], nullptr);
    g_caught[i] = false;
  }
  const int write_fd = g_write_fd.exchange(-1);
  const char stop = kStopByte;
  // The pipe holds at most a few wake-ups, so the stop byte fits at once or
  // after the thread has read some.
  while (::write(write_fd, &stop, 1) < 0 && (errno == EAGAIN || errno == EINTR)) std::this_thread::yield();
  watcher_.join();
  ::close(write_fd);
  ::close(read_fd_);
  g_installed = false;
}

bool quit_requested() { return g_first_signal.load() != 0; }

int quit_signal_number() { return g_first_signal.load(); }

void set_quit_wake(std::function<void()> wake) {
  std::lock_guard lock(g_wake_mutex);
  g_wake = std::move(wake);
}

void watch_session_end(void*, std::function<void()>) {}

}  // namespace vesperine
