// Windows side of showing rectangles of the back buffer (see back_buffer.h):
// not done; every frame is swapped whole.
#include "platform/back_buffer.h"

namespace vesperine {

bool can_show_back_buffer_rects(GLFWwindow*) { return false; }

bool show_back_buffer_rects(GLFWwindow*, const std::vector<BufferRect>&) { return false; }

}  // namespace vesperine
