#pragma once
// A private X server for tests (Xvfb on a display number it picks itself), the
// test's own connection to it (a window's pixels as the server holds them, and
// input sent the way a window system delivers it) and a plain titled window to
// capture on it.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Points the windows and screen captures this process opens at `display`
// (":N"), as $DISPLAY does for the program.
void use_display(const std::string& display);

// The test's own connection to the X server, next to the program's. What it
// reads of a window is what the screen shows, whether or not the program draws
// another frame.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return dpy_ != nullptr; }
  Display* dpy() const { return dpy_; }

  // The window with this title once it is there, else 0.
  Window find(const std::string& title);

  // A rectangle of a window's pixels, rows top to bottom, each 0xRRGGBB.
  struct Pixels {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // empty when the server had none to give
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y - y0) * width + (x - x0)]; }
    // The share of the pixels whose channels differ from `colour`'s by at most `tolerance` in sum.
    double share_near(std::uint32_t colour, int tolerance = 12) const;
  };
  Pixels grab(Window w, int x, int y, int width, int height);
  // The share of `w`'s pixels (every second one each way) that are not black; 0 unless it is viewable.
  double share_drawn(Window w);

  void move_pointer(Window w, int x, int y);
  // A left click, its press and release sent together, so that the program reads
  // both at once (a tap on a touchpad, or a hand quicker than a frame).
  void click(Window w, int x, int y);
  // A key's press and release sent together, as a presenter clicker sends them;
  // `time_ms` moves on with each event.
  void tap(Window w, KeySym sym, unsigned long& time_ms);

 private:
  Window find_under(Window under, const std::string& title);
  Display* dpy_;
};

// A private X server that the windows this process opens go to, with the test's
// connection to it; `client` is null when either could not be had.
struct WatchedDisplay {
  explicit WatchedDisplay(int width = 1920, int height = 1080);
  XvfbServer x;
  std::shared_ptr<XClient> client;
};

// A mapped top-level window filled with one colour, titled through WM_NAME and
// _NET_WM_NAME; `pid` (when not 0) is set as its _NET_WM_PID.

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
