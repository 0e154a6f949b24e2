// The system asking the program to end: logout, shutdown, a service manager, Ctrl+C.
// Linux: SIGTERM, SIGINT and SIGHUP are caught (SA_RESTART, so no other thread's
// system call fails with EINTR). The handler only records the signal in an atomic
// and writes one byte to a close-on-exec, non-blocking pipe (the self-pipe form);
// a "quit-signals" thread blocked reading that pipe then calls the wake function,
// which may do what a signal handler must not (GLFW's glfwPostEmptyEvent). The UI
// thread sees quit_requested() and closes as if the window had been closed.
// Children get the default handlers back before exec (platform/process_linux.cpp).
// The end of an X session reaches the program as SIGTERM or SIGHUP, so
// watch_session_end has nothing to do (quit_signals_linux.cpp).
// Windows (quit_signals_win.cpp): SetConsoleCtrlHandler for Ctrl+C (SIGINT),
// Ctrl+Break (SIGBREAK), and the console's close, logoff and shutdown (SIGTERM).
// The handler runs on a thread the system starts, so it records the event and
// calls the wake function itself; for close, logoff and shutdown the system ends
// the program as soon as the handler returns, so it waits until QuitSignals is
// dropped (the program has closed and saved) before returning. A GUI window gets
// the session's end as WM_QUERYENDSESSION / WM_ENDSESSION instead:
// watch_session_end hooks the window's procedure, and at WM_ENDSESSION, records
// SIGTERM and runs the shell's close at once on the UI thread, because the
// system ends the program as soon as that message has been handled.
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
  int read_fd_ = -1;  // Linux: the thread's end of the pipe
  std::thread watcher_;  // Linux: the "quit-signals" thread
  bool caught_ = false;  // Windows: the console handler is installed
};

// Whether one of the signals has come since a QuitSignals was made. Any thread.
bool quit_requested();

// The signal that came first (SIGTERM...; on Windows the event's stand-in:
// SIGINT, SIGBREAK or SIGTERM), 0 when none has.
int quit_signal_number();

// What the "quit-signals" thread calls after each signal; an empty function for
// nothing. The UI shell sets it once its event loop can be woken and clears it
// before that loop is taken down: clearing waits for a call under way to return.
void set_quit_wake(std::function<void()> wake);

// Windows: watches a top-level window (its HWND) for the end of the user's
// session. When the session really ends (WM_ENDSESSION), the quit is recorded
// as SIGTERM and `close_now` runs there and then on the window's thread: it must
// do what closing the window does (save, stop the streams) and return. A session
// end that is called off changes nothing. One window at a time; another call, or
// an empty function, lets go of the last one (the shell does so before the window
// goes). Linux: nothing (see above).
void watch_session_end(void* native_window, std::function<void()> close_now);

}  // namespace vesperine
