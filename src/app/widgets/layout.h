#pragma once
// Layout helpers Dear ImGui 1.86 lacks as widgets: fixed panels on the window's
// edges (with a draggable inner edge and width limits), cards sized to their
// content, rows that wrap, groups laid out from the right, ellipsised text and
// right alignment by measured width. Every panel of the main window is built
// from these.

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Begins a window over the panels with its title in the given font, centred on
// first use and kept whole inside the main window. Returns whether its content should be drawn; `open` turns false
// when it is closed. Always pair with ImGui::End.
bool begin_window(const char* title, Family family, float size_pt, bool* open, ImVec2 default_size,
                  float min_width = 0.0f, float max_width = 0.0f);

// Starts a group (ImGui::BeginGroup) at a screen position with a fresh text
// baseline, so text in it is not pushed down to line up with framed widgets drawn
// earlier on the same row. Close it with ImGui::EndGroup.
void begin_group_at(ImVec2 screen_pos);

// Moves the cursor so that an item of the given width ends at the right edge.
void align_right(float item_width);

// ---- Cards ----

struct CardStyle {
  Rgb fill;
  Rgb border;
  float border_width = 1.0f;
  float rounding = 8.0f;
  ImVec2 margin{12.0f, 8.0f};  // inside the frame, each side
};

// A framed card as big as what is drawn in it, plus its margins. The frame is
// painted behind the content once the content's size is known. Scope-bound:
// the card ends (and counts as one item) when the object goes.
class Card {
 public:
  explicit Card(const CardStyle& style);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

 private:
  CardStyle style_;
  ImVec2 start_;
  ImDrawList* draw_list_;
  ImDrawListSplitter splitter_;
};

// ---- Rows that wrap ----

// Items placed left to right that go on to a new line when the next one would
// pass the right edge of the available region. Call next() before each item.
class WrappingRow {
 public:
  explicit WrappingRow(float spacing = -1.0f);  // below 0: the style's item spacing
  void next(float item_width);

 private:
  float spacing_;
  float right_x_;
  bool first_ = true;
};

// ---- Groups laid out from the right ----

// Controls whose widths are known before they are drawn, added from the right end
// towards the left, then drawn so that the first one ends at the right edge.
class RightToLeftRow {
 public:
  // `gap` is the space on the control's right (to the previous one, or the edge).
  void add(float gap, float width, float height, std::function<void()> draw);
  float width() const;  // everything added, gaps included
  // Draws every control, each vertically centred in the row.
  void draw(float right_x, float row_top, float row_height) const;

 private:
  struct Entry {
    float gap, width, height;
    std::function<void()> draw;
  };
  std::vector<Entry> entries_;
};

// ---- Ellipsised text ----

// The longest start of the text (whole characters) that, followed by "…", fits
// the width; the whole text when it fits as it is.
std::string ellipsize(std::string_view text, float max_width, const std::function<float(std::string_view)>& measure);
// A label cut with "…" to fit the width; the whole text shows on hover when cut.
void ellipsised_text(std::string_view text, float max_width);

}  // namespace vesperine
