// Sections: ---- Shape and texts ---- | ---- Tiles ----

#include "ui_sources/slides_grid.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/widgets/widgets.h"

namespace vesperine {

// ---- Shape and texts ----

GridShape grid_shape(float width) {
  const float w = std::max(width, 0.0f);
  // Each tile takes at least 214 + 8 = 222 points, and the added 8 makes up for the last tile
  // having no gap after it. A width of 900 gives 908 / 222 = 4.09, so 4 columns, each (900 - 24) /
  // 4 = 219 wide. Below 214 a single tile takes the whole width.
  const auto columns = static_cast<std::size_t>(std::max(1.0f, std::floor((w + 8.0f) / 222.0f)));
  return {columns, (w - static_cast<float>(columns - 1) * 8.0f) / static_cast<float>(columns)};
}

std::string tile_label(const Slide& slide, std::size_t index) {
  return slide.label.empty() ? std::to_string(index + 1) : slide.label;
}

std::string tile_body(const Slide& slide) {
  // A media slide shows its label here as well as on the top line; its text field is not drawn.
  return slide.kind == SlideKind::Media ? "\u25B6 " + slide.label : slide.text;
}

// ---- Tiles ----

namespace {

constexpr Rgb kHoveredFill{46, 51, 66};
constexpr Rgb kOnAirFill{58, 46, 26};

// One tile at the cursor; true when clicked.
bool slide_tile(const Slide& slide, std::size_t i, float t, bool on_air, bool selected) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // The index is the ID because labels may repeat.
  ImGui::PushID(static_cast<int>(i));
  const bool clicked = ImGui::InvisibleButton("tile", ImVec2(t, kTileHeight));
  ImGui::PopID();
  const std::string label = tile_label(slide, i);
  probe_item(label);
  // The button has already taken its space and its click, so a tile outside the visible area skips
  // just the painting.
  if (!ImGui::IsItemVisible()) return clicked;
  const ImVec2 p1(p0.x + t, p0.y + kTileHeight);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // On air outranks hover here and selection in the border below, so a live tile looks the same
  // whether or not it is selected.
  const Rgb fill = on_air ? kOnAirFill : ImGui::IsItemHovered() ? kHoveredFill : palette::card;
  dl->AddRectFilled(p0, p1, to_imu32(fill), 8.0f);
  if (on_air) {
    dl->AddRect(p0, p1, to_imu32(palette::amber), 8.0f, 0, 2.0f);
  } else {
    dl->AddRect(p0, p1, to_imu32(selected ? palette::selected_border : palette::border), 8.0f, 0, 1.0f);
  }
  ImFont* semi = font_for(Family::Semi, 11.5f);
  dl->AddText(semi, 11.5f, ImVec2(p0.x + 10.0f, p0.y + 8.0f), to_imu32(on_air ? palette::amber : palette::muted),
              label.c_str());
  if (on_air) {
    ImFont* bold = font_for(Family::Bold, 11.0f);
    const float w = bold->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, "LIVE").x;
    dl->AddText(bold, 11.0f, ImVec2(p1.x - 10.0f - w, p0.y + 8.0f), to_imu32(palette::amber), "LIVE");
  }
  const std::string body = tile_body(slide);
  // The body gets 112 - 28 - 8 = 76 points of height under the label, and longer text is cut
  // there. Its wrap width of t - 20 matches the 10 point margins on both sides.
  const ImVec4 clip(p0.x + 10.0f, p0.y + 28.0f, p1.x - 10.0f, p1.y - 8.0f);
  dl->AddText(font_for(Family::Body, 13.0f), 13.0f, ImVec2(p0.x + 10.0f, p0.y + 28.0f), to_imu32(palette::text),
              body.c_str(), nullptr, t - 20.0f, &clip);
  return clicked;
}

}  // namespace

std::optional<std::size_t> slides_grid(const GridView& view, bool& scrolled) {
  const std::vector<Slide>& slides = *view.slides;
  std::optional<std::size_t> clicked;
  if (slides.empty()) return clicked;
  const GridShape shape = grid_shape(ImGui::GetContentRegionAvail().x);
  // Rounds up so a part-filled row counts: 9 slides in 4 columns give (9 + 3) / 4 = 3 rows.
  // grid_shape returns at least one column, so the division holds.
  const std::size_t rows = (slides.size() + shape.columns - 1) / shape.columns;
  const float pitch = kTileHeight + ImGui::GetStyle().ItemSpacing.y + 2.0f;
  // The selected tile to the middle of the area, once.
  if (view.scroll_to_selected && view.selected && *view.selected < slides.size()) {
    // Whole-number division finds the row: index 9 in 4 columns is row 2.
    const float row_y = static_cast<float>(*view.selected / shape.columns) * pitch;
    ImGui::SetScrollFromPosY(ImGui::GetCursorStartPos().y + row_y + kTileHeight * 0.5f, 0.5f);
    // Left untouched when the selection is absent or out of range, so the caller can tell that no
    // scroll took place.
    scrolled = true;
  }
  // Only the rows in view are drawn: a long psalm stays cheap.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows), pitch);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const std::size_t first = static_cast<std::size_t>(r) * shape.columns;
      const std::size_t last = std::min(first + shape.columns, slides.size());
      const float row_top = ImGui::GetCursorPosY();
      for (std::size_t i = first; i < last; ++i) {
        if (i > first) ImGui::SameLine(0.0f, 8.0f);
        // slide_tile stands before the && so that the remaining tiles are still drawn after a
        // click was found. An empty live or selected compares unequal to every index.
        if (slide_tile(slides[i], i, shape.tile_width, view.live == i, view.selected == i) && !clicked) clicked = i;
      }
      // Sets the next row exactly one pitch down, as the clipper and the scroll position above
      // both assume. Without it they would drift from the drawn rows.
      ImGui::SetCursorPosY(row_top + pitch);
    }
  }
  clipper.End();
  return clicked;
}

}  // namespace vesperine
