#pragma once
// Showing only some rectangles of a window's back buffer, without a swap, so
// that a frame that changed in a few places sends only those to the screen and
// the back buffer keeps the whole frame for the next one.
// Linux: GLX_MESA_copy_sub_buffer, used only with Mesa's software renderer
// (llvmpipe, softpipe): there every swap copies the whole picture to the X
// server, while a GPU's swap is cheap and keeps its vertical sync.
// Windows: not done (the caller swaps as always).
// Built into the GUI program only (back_buffer_glfw.cpp, back_buffer_glfw_win.cpp need GLFW).

#include <vector>

struct GLFWwindow;

namespace vesperine {

// A rectangle of framebuffer pixels, OpenGL's way: rows counted bottom up.
struct BufferRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Whether show_back_buffer_rects works for this window. Its context must be current.
bool can_show_back_buffer_rects(GLFWwindow* window);

// Puts these rectangles of the back buffer on the screen; the back buffer is
// left as it is. False when it cannot (the caller swaps instead).
bool show_back_buffer_rects(GLFWwindow* window, const std::vector<BufferRect>& rects);

}  // namespace vesperine
