// Windows side of keeping a window below (see window_stack.h).
#include "platform/window_stack.h"

#include <windows.h>
#include <commctrl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

namespace vesperine {
namespace {

// Windows has no lasting "below" state: a click or an activation raises a
// window again. Every change of its place in the stack is turned into "bottom".
LRESULT CALLBACK stay_below(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_WINDOWPOSCHANGING) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
    if ((pos->flags & SWP_NOZORDER) == 0) pos->hwndInsertAfter = HWND_BOTTOM;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

void keep_window_below(GLFWwindow* window) {
  HWND handle = glfwGetWin32Window(window);
  if (handle == nullptr) return;
  SetWindowSubclass(handle, stay_below, 1, 0);
  SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void* native_window(GLFWwindow* window) { return glfwGetWin32Window(window); }

}  // namespace vesperine
