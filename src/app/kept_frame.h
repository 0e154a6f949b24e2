#pragma once
// The main window's last frame, kept in an offscreen framebuffer between
// frames: a frame that differs only in a few rectangles is rendered there alone
// and the whole picture copied to the window. Without framebuffer objects (an
// OpenGL without them) every frame is rendered whole, straight to the window.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/redraw.h"

namespace vesperine {

class KeptFrame {
 public:
  // Needs the window's OpenGL context to be current, here and in every call.
  KeptFrame();
  ~KeptFrame();
  KeptFrame(const KeptFrame&) = delete;
  KeptFrame& operator=(const KeptFrame&) = delete;

  // Renders `data` as `redraw` says (Same: nothing) into the kept frame and
  // copies it into the window's back buffer, whose size is fb_w x fb_h: only
  // the rectangles rendered when the back buffer holds the last frame, else
  // whole. Returns what was done: Areas only when the kept frame held the last frame.
  RedrawKind render(ImDrawData* data, const Redraw& redraw, int fb_w, int fb_h, ImVec4 clear, bool back_holds_last);

  // Frames rendered whole and only in rectangles (tests and benchmarks count them).
  std::uint64_t whole_renders() const { return whole_; }
  std::uint64_t area_renders() const { return areas_; }

 private:
  struct Gl;
  bool ensure(int w, int h);

  std::unique_ptr<Gl> gl_;  // none: this OpenGL cannot render offscreen
  unsigned fbo_ = 0, colour_ = 0;
  int width_ = 0, height_ = 0;
  bool holds_frame_ = false;
  std::vector<ImVector<ImDrawCmd>> clipped_;
  std::uint64_t whole_ = 0, areas_ = 0;
};

}  // namespace vesperine
