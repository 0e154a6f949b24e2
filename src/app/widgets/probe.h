#pragma once
// Tests find widgets by their label. Debian's Dear ImGui has no test engine, so
// the seam is in our own widget helpers: each reports its label and rectangle to
// a probe that a test installs on the GUI context. Without a probe (the program)
// reporting costs one pointer check.
//
// Tests also hand the shell input for coming frames (TestInput): the real shell
// and the headless fake apply it to Dear ImGui's input just before a frame
// starts, so a click goes through ImGui's own hit testing as the operator's would.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

struct ProbedItem {
  std::string label;   // as drawn, without the "##id" part
  std::string window;  // the ImGui window it was drawn in
  ImVec2 min, max;     // screen rectangle, points
  bool visible = true;
  int frame = 0;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

struct WidgetProbe {
  std::vector<ProbedItem> items;  // the items of the last frame drawn
  // The nth visible item with this label (every window), or null.
  const ProbedItem* find(std::string_view label, std::size_t nth = 0) const;
  // The same inside one window (its name, or a child window's name that starts with it).
  const ProbedItem* find_in(std::string_view window, std::string_view label, std::size_t nth = 0) const;
  std::vector<std::string> labels() const;  // for failure messages
};

// Installs a probe on the current GUI context (null removes it). Needs setup_style first.
void install_widget_probe(WidgetProbe* probe);
// Reports the last item drawn under a label; the part from "##" on is left out.
void probe_item(std::string_view label);
// Reports a rectangle of the current window under a label: for a widget that is
// not the last item once drawn (a combo box whose list opens a pop-up window).
void probe_rect(std::string_view label, ImVec2 min, ImVec2 max);

// One frame of injected input.
struct TestInput {
  std::optional<ImVec2> mouse_pos;
  bool left_down = false;
  bool right_down = false;
  std::vector<int> keys;  // ImGuiKey_ values (Enter, Escape, Tab, arrows...) held this frame
  std::vector<int> raw_keys;  // key codes as the shell numbers them (the slide keys' letters)
  std::string text;       // typed characters
  bool ctrl = false;      // Ctrl held this frame (Ctrl+V pastes ImGui's clipboard)
};

// Applies one frame's input to the current ImGui IO, before NewFrame.
void apply_test_input(const TestInput& input);

// The frames of a left click at a point: move there, press, release.
std::vector<TestInput> click_frames(ImVec2 at, bool right = false);
// The frames of a double click.
std::vector<TestInput> double_click_frames(ImVec2 at);
// The frames of typing text into the focused field, then Enter when asked.
std::vector<TestInput> typing_frames(const std::string& text, bool enter);

}  // namespace vesperine
