/*
 * Draws Dear ImGui frames into a framebuffer object backed by one colour renderbuffer, then blits
 * the result to the window's framebuffer, number 0. Each render first has the storage matched to
 * the window's size, then settles how much to redraw, draws, and copies. Whether the storage holds
 * a usable picture decides both steps: without one, the frame is drawn and copied whole. If the
 * OpenGL functions or a complete framebuffer can't be had, the function table is dropped and
 * drawing goes straight to the window from then on.
 */
#include "app/kept_frame.h"

// GLFW's header brings the system's OpenGL header; the framebuffer functions
// come from the driver through GLFW, as Windows' opengl32 stops at OpenGL 1.1.
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace vesperine {

struct KeptFrame::Gl {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;

  // All or nothing: the chain stops at the first function the driver lacks, and the constructor
  // then discards the table, so a non-null gl_ means every pointer can be called.
  bool load() {
    auto get = [](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(glfwGetProcAddress(name));
      return fn != nullptr;
    };
    return get(gen_framebuffers, "glGenFramebuffers") && get(delete_framebuffers, "glDeleteFramebuffers") &&
           get(bind_framebuffer, "glBindFramebuffer") && get(check_framebuffer_status, "glCheckFramebufferStatus") &&
           get(framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
           get(gen_renderbuffers, "glGenRenderbuffers") && get(delete_renderbuffers, "glDeleteRenderbuffers") &&
           get(bind_renderbuffer, "glBindRenderbuffer") && get(renderbuffer_storage, "glRenderbufferStorage") &&
           get(blit_framebuffer, "glBlitFramebuffer");
  }
};

KeptFrame::KeptFrame() : gl_(std::make_unique<Gl>()) {
  if (!gl_->load()) gl_.reset();
}

KeptFrame::~KeptFrame() {
  // Without the table there is nothing to free: either no objects were made, or ensure() deleted
  // them before dropping it.
  if (!gl_) return;
  if (fbo_ != 0) gl_->delete_framebuffers(1, &fbo_);
  if (colour_ != 0) gl_->delete_renderbuffers(1, &colour_);
}

bool KeptFrame::ensure(int w, int h) {
  if (!gl_ || w <= 0 || h <= 0) return false;
  if (fbo_ != 0 && w == width_ && h == height_) return true;
  if (fbo_ == 0) {
    gl_->gen_framebuffers(1, &fbo_);
    gl_->gen_renderbuffers(1, &colour_);
  }
  gl_->bind_renderbuffer(GL_RENDERBUFFER, colour_);
  // New storage under the same name, so a resize needs no new objects. The old pixels are lost,
  // which is why holds_frame_ is cleared below.
  gl_->renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  gl_->bind_renderbuffer(GL_RENDERBUFFER, 0);
  gl_->bind_framebuffer(GL_FRAMEBUFFER, fbo_);
  gl_->framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  const bool complete = gl_->check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
  holds_frame_ = false;
  if (!complete) {
    // This driver cannot render offscreen: every frame goes to the window whole.
    gl_->delete_framebuffers(1, &fbo_);
    gl_->delete_renderbuffers(1, &colour_);
    fbo_ = colour_ = 0;
    // Later calls now return false at once instead of trying again each frame.
    gl_.reset();
    return false;
  }
  width_ = w;
  height_ = h;
  return true;
}

RedrawKind KeptFrame::render(ImDrawData* data, const Redraw& redraw, int fb_w, int fb_h, ImVec4 clear,
                             bool back_holds_last) {
  const bool kept = ensure(fb_w, fb_h);
  RedrawKind kind = redraw.kind;
  // Areas and Same both build on the previous picture, so without one the request is raised to
  // Whole.
  if (!kept || !holds_frame_) kind = RedrawKind::Whole;
  if (kept) gl_->bind_framebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, fb_w, fb_h);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  if (kind == RedrawKind::Whole) {
    glClear(GL_COLOR_BUFFER_BIT);
    if (data != nullptr) ImGui_ImplOpenGL3_RenderDrawData(data);
    ++whole_;
  } else if (kind == RedrawKind::Areas && data != nullptr) {
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : redraw.areas) {
      // Rectangles count y from the top, OpenGL from the bottom: with fb_h 1080, y0 100 and y1
      // 140, the scissor starts at 940 and is 40 high.
      glScissor(r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Blits obey the scissor test too, so leaving it on would cut the copy to the window.
    glDisable(GL_SCISSOR_TEST);
    // Each list's commands cut to the areas for this render, then put back.
    const int bw = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
    const int bh = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    clipped_.resize(static_cast<std::size_t>(data->CmdListsCount));
    for (int n = 0; n < data->CmdListsCount; ++n) {
      ImVector<ImDrawCmd>& mine = clipped_[static_cast<std::size_t>(n)];
      clip_commands(data->CmdLists[n]->CmdBuffer, mine, redraw.areas, data->DisplayPos, data->FramebufferScale, bw,
                    bh);
      // After this swap clipped_ holds the original commands, and the second swap below returns
      // them to their lists.
      data->CmdLists[n]->CmdBuffer.swap(mine);
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
    for (int n = 0; n < data->CmdListsCount; ++n) data->CmdLists[n]->CmdBuffer.swap(clipped_[static_cast<std::size_t>(n)]);
    ++areas_;
  }
  if (!kept) return kind;
  // The kept frame to the window. A back buffer that still holds the last
  // frame takes only the rectangles that changed; any other gets it whole.
  back_holds_last = back_holds_last && holds_frame_;
  // Set only after the line above has read the old value; the other way round, a fresh or resized
  // picture could be copied in part.
  holds_frame_ = true;
  gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, fbo_);
  gl_->bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (back_holds_last && kind != RedrawKind::Whole) {
    for (const PixelRect& r : redraw.areas) {
      gl_->blit_framebuffer(r.x0, fb_h - r.y1, r.x1, fb_h - r.y0, r.x0, fb_h - r.y1, r.x1, fb_h - r.y0,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  } else {
    // Also reached for Same when the back buffer is out of date: nothing was drawn, but the window
    // still needs the picture.
    gl_->blit_framebuffer(0, 0, fb_w, fb_h, 0, 0, fb_w, fb_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
  return kind;
}

}  // namespace vesperine
