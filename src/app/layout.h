#pragma once
// Layout helpers Dear ImGui 1.86 lacks as widgets: fixed panels on the window's
// edges (with a draggable inner edge and width limits), and right alignment by
// measured width. Every panel of the main window is built from these.

#include <imgui.h>

#include "app/theme.h"

namespace vesperine {

enum class PanelSide { Top, Bottom, Left, Right, Centre };

struct PanelFrame {
  Rgb fill;
  ImVec4 margin;  // left, right, top, bottom
};

// Remaining space of the main window after the panels laid out so far this frame.
struct PanelSpace {
  ImVec2 min, max;
};

// A panel on one side of the remaining space. Top/Bottom take `size` as their height;
// Left/Right take `*width` (kept within [min_width, max_width], changed by dragging
// the inner edge when `width` is given resizable); Centre takes what is left.
// Begin/End pair like ImGui windows; returns false when nothing needs drawing.
bool begin_panel(const char* id, PanelSide side, PanelSpace& space, const PanelFrame& frame, float size,
                 float* width = nullptr, float min_width = 0.0f, float max_width = 0.0f);
void end_panel();

// Starts a group (ImGui::BeginGroup) at a screen position with a fresh text
// baseline, so text in it is not pushed down to line up with framed widgets drawn
// earlier on the same row. Close it with ImGui::EndGroup.
void begin_group_at(ImVec2 screen_pos);

// Moves the cursor so that an item of the given width ends at the right edge.
void align_right(float item_width);

}  // namespace vesperine
