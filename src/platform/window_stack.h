#pragma once
// Keeping a program window below the others, for a window that must never cover
// the operator's work.
// Linux: the EWMH _NET_WM_STATE_BELOW message to the root window of the X server
// GLFW uses (XWayland included); without a window manager nobody reads it, which
// is fine.
// Windows: SetWindowPos(HWND_BOTTOM) on the GLFW window, and a subclass that
// keeps every later restacking at the bottom (Windows has no lasting "below").
// Built into the GUI program only (window_stack_glfw.cpp, window_stack_glfw_win.cpp need GLFW).

struct GLFWwindow;

namespace vesperine {

void keep_window_below(GLFWwindow* window);

// The system's own handle of a GLFW window (Windows: its HWND; Linux: its X
// window id), for platform calls that hook the window itself.
void* native_window(GLFWwindow* window);

}  // namespace vesperine
