/*
 * Runs a private Xvfb server and talks to it over Xlib connections of its own: one finds windows,
 * reads their pixels and sends input, another owns a plain coloured window. The server must be up
 * before a connection is opened, and $DISPLAY must be set before other code opens its windows,
 * which is the order WatchedDisplay follows. Failure to start or connect shows as an empty display
 * name, a null connection or a zero window. Most requests are followed by XSync where the caller
 * relies on the server having handled them.
 */
#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace vesperine::test {

// Changes the environment of the whole process, replacing an earlier value. Connections that are
// already open stay where they are.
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
  // The early returns leave display_ empty but keep process_, so the destructor still ends the
  // server.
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

XClient::XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (dpy_) XCloseDisplay(dpy_);
}

Window XClient::find(const std::string& title) { return dpy_ ? find_under(DefaultRootWindow(dpy_), title) : 0; }

// Searches depth first, starting with `under` itself, by WM_NAME. XQueryTree lists children from
// the bottom of the stack up, so of two siblings with the same title the lower one is found.
Window XClient::find_under(Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy_, under, &name) && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    if (same) return under;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy_, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_under(children[i], title);
  if (children) XFree(children);
  return found;
}

// Adds up the three channel differences of each pixel. For colour 0xFA0503 a pixel 0xFF0000 is off
// by 5 + 5 + 3 = 13, which misses a tolerance of 12.
double XClient::Pixels::share_near(std::uint32_t colour, int tolerance) const {
  if (rgb.empty()) return 0.0;
  std::size_t hits = 0;
  for (std::uint32_t p : rgb) {
    int off = 0;
    for (int shift : {16, 8, 0}) {
      off += std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((colour >> shift) & 0xff));
    }
    hits += off <= tolerance;
  }
  return static_cast<double>(hits) / static_cast<double>(rgb.size());
}

// Needs an open connection, a viewable window and a rectangle that lies on the screen and within
// the window; otherwise the server answers with a BadMatch error, which Xlib's default handler
// ends the process on.
XClient::Pixels XClient::grab(Window w, int x, int y, int width, int height) {
  Pixels p;
  XImage* image = XGetImage(dpy_, w, x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  p.x0 = x, p.y0 = y, p.width = width, p.height = height;
  p.rgb.reserve(static_cast<std::size_t>(width) * height);
  for (int j = 0; j < height; ++j) {
    // The mask drops what lies above the 24 colour bits, so values compare directly with 0xRRGGBB.
    for (int i = 0; i < width; ++i) p.rgb.push_back(XGetPixel(image, i, j) & 0xffffff);
  }
  XDestroyImage(image);
  return p;
}

double XClient::share_drawn(Window w) {
  XWindowAttributes attrs{};
  // Checked before the image is asked for, because reading a window that is not viewable is an X
  // error.
  if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.map_state != IsViewable) return 0.0;
  XImage* image = XGetImage(dpy_, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0.0;
  std::size_t hits = 0;
  for (int y = 0; y < attrs.height; y += 2) {
    for (int x = 0; x < attrs.width; x += 2) {
      const unsigned long p = XGetPixel(image, x, y);
      // A pixel counts as soon as one channel is above 12, so nearly black ones count as black.
      hits += ((p >> 16) & 0xff) > 12 || ((p >> 8) & 0xff) > 12 || (p & 0xff) > 12;
    }
  }
  XDestroyImage(image);
  // The halves round up to match the loops: a width of 5 samples x = 0, 2 and 4, and (5 + 1) / 2 =
  // 3.
  return static_cast<double>(hits) / (static_cast<double>((attrs.width + 1) / 2) * ((attrs.height + 1) / 2));
}

void XClient::move_pointer(Window w, int x, int y) {
  // With None as the source window the move is unconditional, and x and y count from the corner of
  // `w`.
  XWarpPointer(dpy_, None, w, 0, 0, 0, 0, x, y);
  XSync(dpy_, False);
}

void XClient::click(Window w, int x, int y) {
  for (bool press : {true, false}) {
    XButtonEvent e{};
    e.type = press ? ButtonPress : ButtonRelease;
    e.display = dpy_;
    e.window = w;
    e.root = DefaultRootWindow(dpy_);
    e.time = CurrentTime;
    e.x = x, e.y = y;
    // The state field tells what was held just before the event, so the button shows in the
    // release and not in the press.
    e.state = press ? 0 : Button1Mask;
    e.button = Button1;
    e.same_screen = True;
    XSendEvent(dpy_, w, True, press ? ButtonPressMask : ButtonReleaseMask, reinterpret_cast<XEvent*>(&e));
  }
  XSync(dpy_, False);
}

// A `time_ms` of 1000 gives a press at 1050 and a release at 1100, and the caller's variable ends
// at 1100 for the next tap. There is no XSync here, so several taps can gather in Xlib's buffer
// until the caller flushes.
void XClient::tap(Window w, KeySym sym, unsigned long& time_ms) {
  for (bool press : {true, false}) {
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = dpy_;
    e.window = w;
    e.root = DefaultRootWindow(dpy_);
    e.time = time_ms += 50;  // apart: a release and a press at one time read as auto-repeat
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(dpy_, sym);
    XSendEvent(dpy_, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  }
}

// The server member is declared before the client and so is destroyed after it: the connection
// closes first, unless someone else still shares it.
WatchedDisplay::WatchedDisplay(int width, int height) : x(width, height) {
  if (x.display().empty()) return;
  use_display(x.display());
  client = std::make_shared<XClient>(x.display());
  if (!client->ok()) client.reset();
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
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the value
    // must not be narrowed to a 32-bit type.
    const unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XMapWindow(dpy_, window_);
  XClearWindow(dpy_, window_);
  // Once this returns, the server has handled the requests above.
  XSync(dpy_, False);
}

TestWindow::~TestWindow() {
  if (!dpy_) return;
  if (window_) XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

}  // namespace vesperine::test
