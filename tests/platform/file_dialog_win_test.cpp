// The Windows file dialog's own window: it belongs to the main window, so it
// never opens behind it (or behind the projector), and closing it is a cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/file_dialog.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// A plain top-level window standing in for the main window, on the test's
// thread, which keeps its messages flowing as the program's UI thread does.
class MainWindow {
 public:
  MainWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VesperineDialogOwnerTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"Vesperine", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr,
                              nullptr, wc.hInstance, nullptr);
    if (window_) ShowWindow(window_, SW_SHOW);
  }
  ~MainWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A visible window owned by `owner`, or null.
HWND window_owned_by(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == s.owner) {
          s.found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Closes every visible top-level window of this process that is not on the
// given thread (the dialog runs on a thread of its own).
void close_top_windows_outside(DWORD thread, HWND keep) {
  struct Search {
    DWORD thread;
    HWND keep;
  } search{thread, keep};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        const DWORD tid = GetWindowThreadProcessId(w, &pid);
        if (w != s.keep && pid == GetCurrentProcessId() && tid != s.thread && IsWindowVisible(w))
          PostMessageW(w, WM_CLOSE, 0, 0);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
}

TEST(FileDialogWindow, BelongsToTheMainWindowAndClosingItIsACancel) {
  MainWindow main;
  ASSERT_NE(main.get(), nullptr);
  set_file_dialog_owner(main.get());
  struct Restore {
    ~Restore() { set_file_dialog_owner(nullptr); }
  } restore;

  std::optional<FileDialogAnswer> answer;
  std::atomic<bool> answered{false};
  std::thread asking([&] {
    answer = run_file_dialog({FileDialogKind::OneFile, "Choose the FFmpeg program", "", {}});
    answered = true;
  });
  HWND dialog = nullptr;
  test::eventually([&] {
    pump_messages();
    dialog = window_owned_by(main.get());
    return dialog != nullptr || answered;
  });
  // Closing it is a cancel. Every window the dialog's side shows is closed
  // until it answers, owned or not, so the asking thread never stays behind.
  const bool closed = test::eventually([&] {
    pump_messages();
    close_top_windows_outside(GetCurrentThreadId(), main.get());
    return answered.load();
  });
  asking.join();
  EXPECT_NE(dialog, nullptr) << "no dialog belonging to the main window appeared";
  ASSERT_TRUE(closed) << "the dialog did not close";
  EXPECT_TRUE(answer->paths.empty());
  EXPECT_EQ(answer->error, "");
}

}  // namespace
}  // namespace vesperine
