// Linux side of showing rectangles of the back buffer (see back_buffer.h).
#include "platform/back_buffer.h"

#include <cstring>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <GL/gl.h>
#include <GL/glx.h>

namespace vesperine {

namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// Looked up by name at each call, nothing cached. A non-null pointer does not prove the driver
// supports the function, so it can't replace the extension check below.
CopySubBuffer copy_sub_buffer() {
  return reinterpret_cast<CopySubBuffer>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

}  // namespace

bool can_show_back_buffer_rects(GLFWwindow* window) {
  Display* dpy = glfwGetX11Display();
  if (dpy == nullptr || glfwGetGLXWindow(window) == 0 || copy_sub_buffer() == nullptr) return false;
  // The extension string belongs to the display and screen, so this test needs no current context;
  // glGetString below does, and returns null without one.
  const char* extensions = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
  if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr) return false;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr || std::strstr(renderer, "softpipe") != nullptr);
}

// Checks only the handles and the pointer, not the extension or renderer, so call it only after
// can_show_back_buffer_rects said true.
bool show_back_buffer_rects(GLFWwindow* window, const std::vector<BufferRect>& rects) {
  Display* dpy = glfwGetX11Display();
  const GLXWindow drawable = glfwGetGLXWindow(window);
  const CopySubBuffer copy = copy_sub_buffer();
  if (dpy == nullptr || drawable == 0 || copy == nullptr) return false;
  for (const BufferRect& r : rects) {
    // Empty rectangles are skipped; x and y pass unflipped because GLX also counts from the bottom
    // left.
    if (r.width > 0 && r.height > 0) copy(dpy, drawable, r.x, r.y, r.width, r.height);
  }
  // Also true for an empty list: nothing was copied, and no swap is asked for.
  return true;
}

}  // namespace vesperine
