#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vesperine::test {

void use_display(const std::string& display) { setenv("DISPLAY", display.c_str(), 1); }

XvfbServer::XvfbServer(int width, int height) {
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;  // -displayfd 1 writes the chosen number here
  options.die_with_parent = true;
  auto spawned = spawn_process({"Xvfb", "-displayfd", "1", "-screen", "0",
                                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                "-noreset"},
                               options);
  if (!spawned.ok()) return;
  process_ = std::move(spawned.process);
  UniqueFd out = process_->take_stdout();
  LineReader reader(out.get());
  std::string line;
  if (!reader.next(line) || line.empty()) return;
  display_ = ":" + line;
  // The number is written once the server listens; make sure a client gets in.
  for (int i = 0; i < 100; ++i) {
    if (Display* d = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(d);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  display_.clear();
}

XvfbServer::~XvfbServer() {
  if (!process_) return;
  process_->kill();
  process_->wait();
}

TestWindow::TestWindow(const std::string& display, const std::string& title, int x, int y, int width, int height,
                       unsigned long rgb, long pid) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return;
  const int screen = DefaultScreen(dpy_);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = rgb;  // 24-bit TrueColor: the pixel value is 0xRRGGBB
  window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel, &attrs);
  XStoreName(dpy_, window_, title.c_str());
  XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  if (pid != 0) {
    const unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XMapWindow(dpy_, window_);
  XClearWindow(dpy_, window_);
  XSync(dpy_, False);
}

TestWindow::~TestWindow() {
  if (!dpy_) return;
  if (window_) XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

}  // namespace vesperine::test
