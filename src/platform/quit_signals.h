// The system asking the program to end: logout, shutdown, a service manager, Ctrl+C.
// Linux: SIGTERM, SIGINT and SIGHUP are caught (SA_RESTART, so no other thread's
// system call fails with EINTR). The handler only records the signal in an atomic
// and writes one byte to a close-on-exec, non-blocking pipe (the self-pipe form);
// a "quit-signals" thread blocked reading that pipe then calls the wake function,
// which may do what a signal handler must not (GLFW's glfwPostEmptyEvent). The UI
// thread sees quit_requested() and closes as if the window had been closed.
// Children get the default handlers back before exec (platform/process.cpp).
// Windows (left to write): SetConsoleCtrlHandler for CTRL_C, CTRL_BREAK, CTRL_CLOSE,
// CTRL_LOGOFF and CTRL_SHUTDOWN (its handler runs on a thread of its own, so it
// sets the flag and wakes directly, and for the last three must wait for the
// close to finish before returning), and WM_QUERYENDSESSION / WM_ENDSESSION for
// the window itself.
// Its .cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace vesperine {

// Catches the signals for as long as it lives; one at a time in a process. The
// program makes one at start-up, before the window opens. Dropping it puts the
// default handlers back.
class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Empty when the signals are caught; otherwise why not (they then end the
  // program as before).
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  int read_fd_ = -1;  // the thread's end of the pipe
  std::thread watcher_;
};

// Whether one of the signals has come since a QuitSignals was made. Any thread.
bool quit_requested();

// The signal that came first (SIGTERM...), 0 when none has.
int quit_signal_number();

// What the "quit-signals" thread calls after each signal; an empty function for
// nothing. The UI shell sets it once its event loop can be woken and clears it
// before that loop is taken down: clearing waits for a call under way to return.
void set_quit_wake(std::function<void()> wake);

}  // namespace vesperine
