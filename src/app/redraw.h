#pragma once
// What of the main window must be rendered again. A frame is compared with the
// last one rendered: when it is the same, nothing is rendered; when it differs
// only inside live areas (the level meters, which move many times a second) or
// in pictures whose texture was uploaded again (camera tiles), only those
// rectangles are rendered, over a copy of the last frame kept between frames;
// anything else renders the whole window.
//
// Sections: ---- Live areas ---- | ---- Comparing frames ---- | ---- Clipping ----
//           ---- Windows measured first ----

#include <imgui.h>

#include <cstdint>
#include <set>
#include <vector>

namespace vesperine {

// ---- Live areas ----
// What a widget draws between these two calls is clipped to min..max and may
// change from frame to frame without the rest of the window being rendered.
void begin_live_area(ImDrawList* dl, ImVec2 min, ImVec2 max);
void end_live_area(ImDrawList* dl);

// ---- Comparing frames ----

// A rectangle of framebuffer pixels, rows top to bottom; x1 and y1 are outside it.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRect&) const = default;
};

enum class RedrawKind {
  Same,   // the window already shows this frame
  Areas,  // only the rectangles in `areas` differ
  Whole,
};

struct Redraw {
  RedrawKind kind = RedrawKind::Whole;
  std::vector<PixelRect> areas;  // Areas: disjoint, inside the framebuffer
};

// The last frame rendered, kept to compare the next one with.
class FrameMemo {
 public:
  // Compares this frame's draw data with the last one's and takes it as the
  // last one. `changed_textures` are the textures uploaded since then.
  Redraw compare(const ImDrawData* data, int fb_w, int fb_h, const std::set<ImTextureID>& changed_textures);
  // The window's pixels were lost (uncovered, resized): the next frame is whole.
  void damage() { damaged_ = true; }

 private:
  struct LiveSpan {
    PixelRect rect;               // the pixels its commands can touch
    std::size_t from = 0, to = 0;  // its bytes in `live_`
  };
  struct Signature {
    std::vector<char> fixed;       // everything outside the live areas
    std::vector<char> live;        // what the live areas draw
    std::vector<LiveSpan> spans;
  };
  Signature last_, now_;
  bool damaged_ = true;
};

// The pixels the OpenGL backend's scissor covers for a clip rectangle.
PixelRect scissor_pixels(const ImVec4& clip, ImVec2 display_pos, ImVec2 scale, int fb_w, int fb_h);

// ---- Clipping ----
// The commands of one draw list restricted to `areas`: every command that meets
// an area is kept once per area, its clip rectangle cut so that the backend's
// scissor covers exactly the pixels of that area it would have covered in a
// whole render; commands outside every area are left out. Callbacks stay.
void clip_commands(const ImVector<ImDrawCmd>& in, ImVector<ImDrawCmd>& out, const std::vector<PixelRect>& areas,
                   ImVec2 display_pos, ImVec2 scale, int fb_w, int fb_h);

// ---- Windows measured first ----
// Whether Dear ImGui left a window out of the frame just rendered only to measure
// it (a new window that sizes itself to its content, a pop-up opening) and draws
// it in the next frame, which must then follow without waiting for input. Call
// after ImGui::Render().
bool window_drawn_next_frame();

}  // namespace vesperine
