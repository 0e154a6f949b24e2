#include "app/key_input.h"

#include <imgui.h>

namespace vesperine {

namespace {

// Keys a text field acts on when they are pressed: characters typed after one
// of these in the same frame would be applied before it.
bool is_editing_key(const ImGuiIO& io, int code) {
  for (int k = 0; k < ImGuiKey_A; ++k) {
    if (k != ImGuiKey_Space && io.KeyMap[k] == code) return true;
  }
  return false;
}

}  // namespace

void KeyQueue::key(int code, bool pressed) {
  if (code < 0 || code >= kKeys) return;
  events_.push_back(Event{code, pressed, 0});
}

void KeyQueue::character(unsigned int codepoint) {
  if (codepoint == 0) return;
  events_.push_back(Event{-1, false, codepoint});
}

bool KeyQueue::down(int code) const { return code >= 0 && code < kKeys && down_[code]; }

void KeyQueue::deliver(ImGuiIO& io) {
  std::array<bool, kKeys> changed{};
  bool edited = false;
  while (!events_.empty()) {
    const Event e = events_.front();
    if (e.code < 0) {
      if (edited) break;
      io.AddInputCharacter(e.codepoint);
    } else {
      if (changed[e.code]) break;  // a second change of this key goes to the next frame
      if (down_[e.code] != e.pressed) changed[e.code] = true;
      down_[e.code] = e.pressed;
      known_[e.code] = true;
      if (e.pressed && is_editing_key(io, e.code)) edited = true;
    }
    events_.pop_front();
  }
  for (int code = 0; code < kKeys; ++code) {
    if (known_[code]) io.KeysDown[code] = down_[code];
  }
}

InputSnapshot read_key_snapshot() {
  const ImGuiIO& io = ImGui::GetIO();
  auto pressed = [](int code) { return code >= 0 && ImGui::IsKeyPressed(code, true); };
  auto named = [&](ImGuiKey key) { return pressed(io.KeyMap[key]); };
  InputSnapshot in;
  in.text_focus = io.WantTextInput || ImGui::IsAnyItemActive();
  in.next_by_arrow = named(ImGuiKey_RightArrow) || named(ImGuiKey_DownArrow) || named(ImGuiKey_PageDown);
  in.next = in.next_by_arrow || named(ImGuiKey_Space);
  in.previous = named(ImGuiKey_LeftArrow) || named(ImGuiKey_UpArrow) || named(ImGuiKey_PageUp);
  in.black = pressed('B');  // letters are numbered by their upper-case ASCII code
  in.escape = named(ImGuiKey_Escape);
  in.clean = pressed('C');
  return in;
}

}  // namespace vesperine
