// Linux side of keeping a window below (see window_stack.h).
#include "platform/window_stack.h"

#include <cstdint>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vesperine {

void keep_window_below(GLFWwindow* window) {
  Display* dpy = glfwGetX11Display();
  const Window win = glfwGetX11Window(window);
  // GLFW gives no X display or window when it is not running on X11.
  if (dpy == nullptr || win == 0) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_BELOW", False));
  ev.xclient.data.l[3] = 1;  // normal application
  // Sent to the root with these masks because the window manager listens there; win only names the
  // window meant.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  // XSendEvent merely queues the message; the flush sends it now.
  XFlush(dpy);
}

// The id is a number carried in a pointer: cast it back, never dereference it.
void* native_window(GLFWwindow* window) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(glfwGetX11Window(window)));
}

}  // namespace vesperine
