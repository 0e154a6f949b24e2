// Linux side of the display list: XRandR monitors (see display_list.h).
#include "platform/display_list.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

#include "platform/window_list.h"

namespace vesperine {
namespace {

// Turns the monitors of an X display into text lines, over a connection opened and closed within
// each call. RandR is asked first; if that yields no line, the whole X screen stands in as one
// primary display at 0,0. The system functions take the display name from the environment, with
// ":0" for an unset or empty DISPLAY.
std::string current_x_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : ":0";
}

}  // namespace

std::string display_lines(std::string_view x_display) {
  const std::string name(x_display);
  Display* dpy = XOpenDisplay(name.c_str());
  if (!dpy) return {};
  std::string text;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    if (monitors) {
      bool any_primary = false;
      // A pass of its own, because whether the first monitor gets the mark depends on the later
      // ones too.
      for (int i = 0; i < count; ++i) any_primary |= monitors[i].primary != 0;
      for (int i = 0; i < count; ++i) {
        const auto& m = monitors[i];
        // Without a primary monitor the first one holds the desktop's panel by convention.
        text += display_line(m.x, m.y, m.width, m.height, any_primary ? m.primary != 0 : i == 0);
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (text.empty()) {
    const int screen = DefaultScreen(dpy);
    text = display_line(0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen), true);
  }
  XCloseDisplay(dpy);
  return text;
}

std::string system_display_lines() { return display_lines(current_x_display()); }

std::string system_window_lines() { return window_list_lines(current_x_display()); }

}  // namespace vesperine
