#include "app/widgets/layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vesperine {

bool begin_panel(const char* id, PanelSide side, PanelSpace& space, const PanelFrame& frame, float size,
                 float* width, float min_width, float max_width) {
  ImVec2 pos = space.min, extent(space.max.x - space.min.x, space.max.y - space.min.y);
  float w = width != nullptr ? std::clamp(*width, min_width, max_width) : size;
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
      const float dx = ImGui::GetIO().MouseDelta.x;
      *width = std::clamp(w + (side == PanelSide::Left ? dx : -dx), min_width, max_width);
    } else {
      *width = w;
    }
  }
  // Inner margin: a child region inset by the frame's margins.
  ImGui::SetCursorPos(ImVec2(frame.margin.x, frame.margin.z));
  const ImVec2 inner(std::max(extent.x - frame.margin.x - frame.margin.y, 1.0f),
                     std::max(extent.y - frame.margin.z - frame.margin.w, 1.0f));
  ImGui::BeginChild("##inner", inner, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  return open;
}

void end_panel() {
  ImGui::EndChild();
  ImGui::End();
}

bool begin_window(const char* title, Family family, float size_pt, bool* open, ImVec2 default_size, float min_width,
                  float max_width) {
  // The window stays whole inside the main window, whatever size that has now:
  // a window opened in a large main window that was then made smaller would
  // otherwise hang past its edge with its lower part out of reach.
  constexpr float kEdge = 8.0f;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 room(std::max(display.x - 2.0f * kEdge, 1.0f), std::max(display.y - 2.0f * kEdge, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(std::min(default_size.x, room.x), std::min(default_size.y, room.y)),
                           ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  const float widest = std::min(max_width > 0.0f ? max_width : FLT_MAX, room.x);
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(min_width, widest), 0.0f), ImVec2(widest, room.y));
  if (const ImGuiWindow* window = ImGui::FindWindowByName(title)) {
    const ImVec2 size(std::min(window->SizeFull.x, widest), std::min(window->SizeFull.y, room.y));
    const ImVec2 inside(std::clamp(window->Pos.x, kEdge, std::max(kEdge, display.x - kEdge - size.x)),
                        std::clamp(window->Pos.y, kEdge, std::max(kEdge, display.y - kEdge - size.y)));
    if (inside.x != window->Pos.x || inside.y != window->Pos.y) ImGui::SetNextWindowPos(inside);
  }
  // The title is drawn in the pushed font. PushFont pushes its texture on the
  // outer window's draw list but PopFont pops it from the new window's: put
  // each stack back as it was, or the window's text has no texture to draw with.
  // Read without marking the outer window as written: the implicit "Debug"
  // window would otherwise show up over the panels.
  ImDrawList* outer = ImGui::GetCurrentWindowRead()->DrawList;
  ImFont* font = font_for(family, size_pt);
  ImGui::PushFont(font);
  const bool shown = ImGui::Begin(title, open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::GetWindowDrawList()->PushTextureID(font->ContainerAtlas->TexID);
  ImGui::PopFont();
  outer->PopTextureID();
  return shown;
}

void begin_group_at(ImVec2 screen_pos) {
  ImGui::SetCursorScreenPos(screen_pos);
  ImGui::BeginGroup();
  ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;  // EndGroup restores the row's own
}

void align_right(float item_width) {
  const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - item_width;
  ImGui::SetCursorPosX(std::max(x, ImGui::GetCursorPosX()));
}

// ---- Cards ----

Card::Card(const CardStyle& style)
    : style_(style), start_(ImGui::GetCursorScreenPos()), draw_list_(ImGui::GetWindowDrawList()) {
  splitter_.Split(draw_list_, 2);
  splitter_.SetCurrentChannel(draw_list_, 1);
  begin_group_at(ImVec2(start_.x + style_.margin.x, start_.y + style_.margin.y));
}

Card::~Card() {
  ImGui::EndGroup();
  const ImVec2 content = ImGui::GetItemRectMax();
  const ImVec2 end(content.x + style_.margin.x, content.y + style_.margin.y);
  splitter_.SetCurrentChannel(draw_list_, 0);
  draw_list_->AddRectFilled(start_, end, to_imu32(style_.fill), style_.rounding);
  if (style_.border_width > 0.0f) {
    draw_list_->AddRect(start_, end, to_imu32(style_.border), style_.rounding, 0, style_.border_width);
  }
  splitter_.Merge(draw_list_);
  // The card as a whole is the item the next widget is placed after.
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(end.x - start_.x, end.y - start_.y));
}

// ---- Rows that wrap ----

WrappingRow::WrappingRow(float spacing)
    : spacing_(spacing >= 0.0f ? spacing : ImGui::GetStyle().ItemSpacing.x),
      right_x_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

void WrappingRow::next(float item_width) {
  if (!first_ && ImGui::GetItemRectMax().x + spacing_ + item_width <= right_x_) ImGui::SameLine(0.0f, spacing_);
  first_ = false;
}

// ---- Groups laid out from the right ----

void RightToLeftRow::add(float gap, float width, float height, std::function<void()> draw) {
  entries_.push_back({gap, width, height, std::move(draw)});
}

float RightToLeftRow::width() const {
  float w = 0.0f;
  for (const Entry& e : entries_) w += e.gap + e.width;
  return w;
}

void RightToLeftRow::draw(float right_x, float row_top, float row_height) const {
  float x = right_x - width();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    begin_group_at(ImVec2(x, row_top + (row_height - it->height) * 0.5f));
    if (it->draw) it->draw();
    ImGui::EndGroup();
    x += it->width + it->gap;
  }
}

// ---- Ellipsised text ----

std::string ellipsize(std::string_view text, float max_width, const std::function<float(std::string_view)>& measure) {
  if (measure(text) <= max_width) return std::string(text);
  constexpr std::string_view kEllipsis = "…";
  // Character starts, so the cut never splits a UTF-8 sequence.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  // Binary search for the longest start that still fits with the ellipsis.
  std::size_t lo = 0, hi = starts.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    const std::size_t bytes = mid < starts.size() ? starts[mid] : text.size();
    if (measure(std::string(text.substr(0, bytes)) + std::string(kEllipsis)) <= max_width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const std::size_t bytes = lo < starts.size() ? starts[lo] : text.size();
  return std::string(text.substr(0, bytes)) + std::string(kEllipsis);
}

void ellipsised_text(std::string_view text, float max_width) {
  const std::string shown = ellipsize(text, max_width, [](std::string_view t) {
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  });
  ImGui::TextUnformatted(shown.c_str());
  if (shown.size() != text.size() && ImGui::IsItemHovered()) {
    const std::string full(text);
    ImGui::SetTooltip("%s", full.c_str());
  }
}

}  // namespace vesperine
