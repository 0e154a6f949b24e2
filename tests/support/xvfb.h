#pragma once
// A private X server for tests (Xvfb on a display number it picks itself) and a
// plain titled window to capture on it.

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "platform/process.h"

namespace vesperine::test {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of width x height x 24; display() is empty when it failed.
  XvfbServer(int width, int height);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  std::optional<Process> process_;
  std::string display_;
};

// A mapped top-level window filled with one colour, titled through WM_NAME and
// _NET_WM_NAME; `pid` (when not 0) is set as its _NET_WM_PID.
// Points the windows and screen captures this process opens at `display`
// (":N"), as $DISPLAY does for the program.
void use_display(const std::string& display);

class TestWindow {
 public:
  TestWindow(const std::string& display, const std::string& title, int x, int y, int width, int height,
             unsigned long rgb, long pid = 0);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool ok() const { return window_ != 0; }
  unsigned long xid() const { return window_; }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

}  // namespace vesperine::test
