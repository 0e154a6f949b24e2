// Linux side of the window list: EWMH over Xlib (see window_list.h).
#include "platform/window_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>

namespace vesperine {
namespace {

// A window may vanish while we read its properties; Xlib's default handler would
// end the process on the BadWindow that follows.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Xlib keeps one error handler for the whole process. list_windows holds this mutex from swapping
// the handler to restoring it, since two overlapping calls could otherwise restore in the wrong
// order and leave ignore_x_error installed.
std::mutex& x_error_handler_mutex() {
  static std::mutex m;
  return m;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeer {
  void operator()(unsigned char* p) const {
    if (p) XFree(p);
  }
};
using XBytes = std::unique_ptr<unsigned char, XFreeer>;

struct Property {
  XBytes data;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
};

// A missing property still returns Success, with type None, so both are tested. A property of
// another type than req_type comes back with a count of 0, which is why callers look at format and
// count before reading. The length is in 32-bit units: 1 << 16 reads at most 256 KiB.
std::optional<Property> get_property(Display* dpy, Window w, Atom name, Atom req_type) {
  Property p;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy, w, name, 0, 1 << 16, False, req_type, &p.type, &p.format, &p.count, &after, &raw) !=
      Success)
    return std::nullopt;
  // Owned before the next test, so the early return frees it too.
  p.data.reset(raw);
  if (p.type == None || !raw) return std::nullopt;
  return p;
}

std::string window_title(Display* dpy, Window w) {
  const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (auto p = get_property(dpy, w, net_wm_name, utf8); p && p->format == 8 && p->count > 0)
    return std::string(reinterpret_cast<const char*>(p->data.get()), p->count);
  if (auto p = get_property(dpy, w, XA_WM_NAME, AnyPropertyType); p && p->format == 8 && p->count > 0)
    return std::string(reinterpret_cast<const char*>(p->data.get()), p->count);
  return {};
}

std::optional<long> window_pid(Display* dpy, Window w) {
  const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, hence unsigned long
  // and not a 32-bit type.
  if (auto p = get_property(dpy, w, net_wm_pid, XA_CARDINAL); p && p->format == 32 && p->count > 0)
    return static_cast<long>(reinterpret_cast<const unsigned long*>(p->data.get())[0]);
  return std::nullopt;
}

// The kernel cuts comm to 15 bytes; a process already gone leaves the name empty.
std::string process_name(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<Window> client_windows(Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  const Atom client_list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  std::vector<Window> out;
  // A window manager's empty list is an answer too: count is not tested, so it returns no windows
  // instead of falling back to the root's children.
  if (auto p = get_property(dpy, root, client_list, XA_WINDOW); p && p->format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(p->data.get());
    out.assign(ids, ids + p->count);
    return out;
  }
  // No window manager: mapped children of the root.
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, root, &root_ret, &parent, &children, &n) && children) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attr{};
      // A child gone since XQueryTree makes the call return 0 and is skipped. Override-redirect
      // windows are typically menus and tooltips.
      if (XGetWindowAttributes(dpy, children[i], &attr) && attr.map_state == IsViewable && !attr.override_redirect)
        out.push_back(children[i]);
    }
    XFree(children);
  }
  return out;
}

}  // namespace

std::vector<ListedWindow> list_windows(std::string_view x_display) {
  const std::string name(x_display);
  DisplayPtr dpy(XOpenDisplay(name.c_str()));
  if (!dpy) return {};
  std::lock_guard lock(x_error_handler_mutex());
  auto* previous = XSetErrorHandler(ignore_x_error);
  std::vector<ListedWindow> out;
  const long own_pid = static_cast<long>(getpid());
  for (Window w : client_windows(dpy.get())) {
    std::string title = window_title(dpy.get(), w);
    if (title.empty()) continue;
    const auto pid = window_pid(dpy.get(), w);
    // A window that gives no process id cannot be told from this program's own, so it stays listed
    // with an empty process name.
    if (pid && *pid == own_pid) continue;
    out.push_back({static_cast<std::uint64_t>(w), pid ? process_name(*pid) : std::string(), std::move(title)});
  }
  // Errors arrive asynchronously: the sync collects those still on their way while ignore_x_error
  // is installed, before the previous handler returns.
  XSync(dpy.get(), False);
  XSetErrorHandler(previous);
  return out;
}

std::string window_list_lines(std::string_view x_display) { return window_lines(list_windows(x_display)); }

// Compares bytes, case included. An empty title finds nothing, because list_windows drops untitled
// windows.
std::optional<unsigned long> find_window_by_title(std::string_view x_display, std::string_view title) {
  for (const auto& w : list_windows(x_display))
    if (w.title == title) return static_cast<unsigned long>(w.id);
  return std::nullopt;
}

}  // namespace vesperine
