#pragma once
// Keeping a program window below the others, for a window that must never cover
// the operator's work.
// Linux: the EWMH _NET_WM_STATE_BELOW message to the root window of the X server
// GLFW uses (XWayland included); without a window manager nobody reads it, which
// is fine. Built into the GUI program only (window_stack_glfw.cpp needs GLFW).
// Windows (left to write): SetWindowPos(HWND_BOTTOM) on glfwGetWin32Window.

struct GLFWwindow;

namespace vesperine {

void keep_window_below(GLFWwindow* window);

}  // namespace vesperine
