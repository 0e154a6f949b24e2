/*
 * Lays out the main window as borderless Dear ImGui windows that each cut their strip from a
 * shared remaining space, so the order of the calls decides which panel gets the corners. A panel
 * is an outer window, with an optional drag strip on its inner edge, and a child region inside it
 * that takes the margins and receives the content. The two small helpers at the end only move the
 * cursor for what is drawn next.
 */
#include "app/layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace vesperine {

bool begin_panel(const char* id, PanelSide side, PanelSpace& space, const PanelFrame& frame, float size,
                 float* width, float min_width, float max_width) {
  ImVec2 pos = space.min, extent(space.max.x - space.min.x, space.max.y - space.min.y);
  float w = width != nullptr ? std::clamp(*width, min_width, max_width) : size;
  // std::clamp lets a NaN through, since comparisons with it are false.
  if (!std::isfinite(w)) w = min_width;
  switch (side) {
    case PanelSide::Top:
      extent.y = size;
      space.min.y += size;
      break;
    case PanelSide::Bottom:
      pos.y = space.max.y - size;
      extent.y = size;
      space.max.y -= size;
      break;
    case PanelSide::Left:
      extent.x = w;
      space.min.x += w;
      break;
    case PanelSide::Right:
      pos.x = space.max.x - w;
      extent.x = w;
      space.max.x -= w;
      break;
    case PanelSide::Centre:
      break;
  }
  // Once earlier panels have used up the space, the difference turns negative.
  extent.x = std::max(extent.x, 0.0f);
  extent.y = std::max(extent.y, 0.0f);
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(extent);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(frame.fill));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  const bool open = ImGui::Begin(id, nullptr, flags);
  // Begin has read the styles by now; popping them here keeps them off the panel's content.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // The inner edge of a side column is a splitter.
  if (width != nullptr && (side == PanelSide::Left || side == PanelSide::Right)) {
    constexpr float grip = 6.0f;
    const float edge_x = side == PanelSide::Left ? extent.x - grip : 0.0f;
    ImGui::SetCursorPos(ImVec2(edge_x, 0.0f));
    ImGui::InvisibleButton("##edge", ImVec2(grip, std::max(extent.y, 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
      // Dragging 10 to the right turns 300 into 310 on the left side and 290 on the right. This
      // frame's window keeps its size; the new width shows at the next call.
      const float dx = ImGui::GetIO().MouseDelta.x;
      *width = std::clamp(w + (side == PanelSide::Left ? dx : -dx), min_width, max_width);
    } else {
      *width = w;
    }
  }
  // Inner margin: a child region inset by the frame's margins.
  ImGui::SetCursorPos(ImVec2(frame.margin.x, frame.margin.z));
  // At least 1, because BeginChild reads zero or less as a size relative to the space left.
  const ImVec2 inner(std::max(extent.x - frame.margin.x - frame.margin.y, 1.0f),
                     std::max(extent.y - frame.margin.z - frame.margin.w, 1.0f));
  ImGui::BeginChild("##inner", inner, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  return open;
}

// Needed even when begin_panel returned false, since both windows were begun regardless.
void end_panel() {
  ImGui::EndChild();
  ImGui::End();
}

void begin_group_at(ImVec2 screen_pos) {
  ImGui::SetCursorScreenPos(screen_pos);
  ImGui::BeginGroup();
  // Must follow BeginGroup, which saves the old offset.
  ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;  // EndGroup restores the row's own
}

void align_right(float item_width) {
  // With the cursor at 100 and 200 available, an item of 50 starts at 250; one of 250 would start
  // at 50, so it stays at 100.
  const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - item_width;
  ImGui::SetCursorPosX(std::max(x, ImGui::GetCursorPosX()));
}

}  // namespace vesperine
