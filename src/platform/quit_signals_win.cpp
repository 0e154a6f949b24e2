// Windows side of the quit signals (see quit_signals.h).
#include "platform/quit_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>


namespace vesperine {
namespace {

// The longest a close, logoff or shutdown handler holds the system back while
// the program saves; the system itself gives up on it after a few seconds more.
constexpr DWORD kCloseWaitMs = 20000;

std::atomic<int> g_first_signal{0};  // any thread
std::atomic<bool> g_installed{false};
HANDLE g_closed = nullptr;  // set when the QuitSignals goes; made once, never closed

std::mutex g_wake_mutex;
std::function<void()> g_wake;  // guarded by g_wake_mutex

void record_and_wake(int sig) {
  int none = 0;
  g_first_signal.compare_exchange_strong(none, sig);
  std::lock_guard lock(g_wake_mutex);
  if (g_wake) g_wake();
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      record_and_wake(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      record_and_wake(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      record_and_wake(SIGTERM);
      // Returning lets the system end the program at once: first let it close.
      if (g_closed) ::WaitForSingleObject(g_closed, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// The watched window. UI thread only (the window's own thread).
HWND g_window = nullptr;
WNDPROC g_old_procedure = nullptr;
std::function<void()> g_close_now;

LRESULT CALLBACK session_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const WNDPROC old = g_old_procedure;
  // wparam is FALSE when the session end was called off.
  if (message == WM_ENDSESSION && wparam) {
    record_and_wake(SIGTERM);
    if (g_close_now) {
      // Once: the system may send it again while the close runs.
      const std::function<void()> close = std::move(g_close_now);
      g_close_now = nullptr;
      close();
    }
    return 0;
  }
  // Yes to the question: the save happens at WM_ENDSESSION, when the end is sure.
  if (message == WM_QUERYENDSESSION) return TRUE;
  return old ? ::CallWindowProcW(old, window, message, wparam, lparam) : ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

QuitSignals::QuitSignals() {
  if (g_installed.exchange(true)) {
    error_ = "the quit signals are already caught elsewhere in this program";
    return;
  }
  static const HANDLE closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_closed = closed;
  if (g_closed) ::ResetEvent(g_closed);
  g_first_signal = 0;
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    error_ = "the console events cannot be caught (error " + std::to_string(::GetLastError()) + ")";
    g_installed = false;
    return;
  }
  caught_ = true;
}

QuitSignals::~QuitSignals() {
  if (!caught_) return;
  // A close handler that waits may now return.
  if (g_closed) ::SetEvent(g_closed);
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  g_installed = false;
}

bool quit_requested() { return g_first_signal.load() != 0; }

int quit_signal_number() { return g_first_signal.load(); }

void set_quit_wake(std::function<void()> wake) {
  std::lock_guard lock(g_wake_mutex);
  g_wake = std::move(wake);
}

void watch_session_end(void* native_window, std::function<void()> close_now) {
  if (g_window && g_old_procedure && ::IsWindow(g_window))
    ::SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_old_procedure));
  g_window = nullptr;
  g_old_procedure = nullptr;
  g_close_now = nullptr;
  if (!native_window || !close_now) return;
  const HWND window = static_cast<HWND>(native_window);
  g_close_now = std::move(close_now);
  g_old_procedure = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(session_procedure)));
  if (g_old_procedure) g_window = window;
  else g_close_now = nullptr;
}

}  // namespace vesperine
