/*
 * Records the label, window, rectangle and visibility of reported widgets so that tests can search
 * them, and feeds scripted input to Dear ImGui. Reports from probe_item and probe_rect go to the
 * WidgetProbe that install_widget_probe stores with the theme's fonts, and are dropped when there
 * is none. The list holds one frame's items at a time. The frame builders return TestInput steps,
 * meant to be applied one per frame with apply_test_input.
 */
#include "app/widgets/probe.h"

#include <imgui_internal.h>

#include "app/theme.h"

namespace vesperine {

namespace {

// The slash test keeps a window "Out" from claiming the items of one named "Outputs".
bool in_window(const ProbedItem& item, std::string_view window) {
  // Child windows are named "Parent/child_ID": they count as inside their parent.
  return item.window == window || (item.window.size() > window.size() && item.window.starts_with(window) &&
                                   item.window[window.size()] == '/');
}

}  // namespace

// The result points into items, so a later report, which may clear or grow the list, can leave it
// dangling.
const ProbedItem* WidgetProbe::find(std::string_view label, std::size_t nth) const {
  for (const ProbedItem& item : items) {
    // The countdown runs only once the other tests pass, so nth = 1 skips one visible match and
    // returns the second.
    if (item.visible && item.label == label && nth-- == 0) return &item;
  }
  return nullptr;
}

const ProbedItem* WidgetProbe::find_in(std::string_view window, std::string_view label, std::size_t nth) const {
  for (const ProbedItem& item : items) {
    if (item.visible && item.label == label && in_window(item, window) && nth-- == 0) return &item;
  }
  return nullptr;
}

std::vector<std::string> WidgetProbe::labels() const {
  std::vector<std::string> out;
  for (const ProbedItem& item : items) out.push_back(item.window + ": " + item.label);
  return out;
}

void install_widget_probe(WidgetProbe* probe) {
  if (ThemeFonts* theme = theme_fonts()) theme->probe = probe;
}

namespace {

void report(std::string_view label, ImVec2 min, ImVec2 max, bool visible) {
  ThemeFonts* theme = theme_fonts();
  if (theme == nullptr || theme->probe == nullptr) return;
  WidgetProbe& probe = *theme->probe;
  const int frame = ImGui::GetFrameCount();
  // The first report of a new frame starts the frame's list afresh.
  if (!probe.items.empty() && probe.items.back().frame != frame) probe.items.clear();
  // "Save##dialog" is stored as "Save", and a label that is all "##id" becomes empty.
  if (const std::size_t cut = label.find("##"); cut != std::string_view::npos) label = label.substr(0, cut);
  ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  probe.items.push_back(ProbedItem{std::string(label), window != nullptr ? window->Name : "", min, max, visible, frame});
}

}  // namespace

void probe_item(std::string_view label) {
  report(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::IsItemVisible());
}

void probe_rect(std::string_view label, ImVec2 min, ImVec2 max) {
  report(label, min, max, ImGui::IsRectVisible(min, max));
}

void apply_test_input(const TestInput& input) {
  ImGuiIO& io = ImGui::GetIO();
  // Without a position the pointer stays where an earlier frame put it.
  if (input.mouse_pos) io.MousePos = *input.mouse_pos;
  io.MouseDown[0] = input.left_down;
  io.MouseDown[1] = input.right_down;
  // Keys are released first, so one stays down only while successive frames list it.
  for (bool& down : io.KeysDown) down = false;
  for (int key : input.keys) {
    // The key map turns an ImGuiKey_ value into an index of KeysDown; an unmapped key gives -1 and
    // is skipped.
    const int code = io.KeyMap[key];
    if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = true;
  }
  for (int code : input.raw_keys) {
    if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = true;
  }
  io.KeyCtrl = input.ctrl;
  if (!input.text.empty()) io.AddInputCharactersUTF8(input.text.c_str());
}

std::vector<TestInput> click_frames(ImVec2 at, bool right) {
  TestInput hover;
  hover.mouse_pos = at;
  TestInput press = hover;
  (right ? press.right_down : press.left_down) = true;
  return {hover, press, hover, hover};
}

std::vector<TestInput> double_click_frames(ImVec2 at) {
  TestInput hover;
  hover.mouse_pos = at;
  TestInput press = hover;
  press.left_down = true;
  // The release between the two presses is needed, since ImGui counts a click when the button goes
  // down.
  return {hover, press, hover, press, hover, hover};
}

std::vector<TestInput> typing_frames(const std::string& text, bool enter) {
  std::vector<TestInput> frames;
  TestInput typed;
  typed.text = text;
  frames.push_back(typed);
  // An empty frame keeps the text and Enter apart; the one after Enter lets the key go up.
  frames.push_back(TestInput{});
  if (enter) {
    TestInput press;
    press.keys = {ImGuiKey_Enter};
    frames.push_back(press);
    frames.push_back(TestInput{});
  }
  return frames;
}

}  // namespace vesperine
