#include "app/key_input.h"

#include <imgui.h>
#include <imgui_internal.h>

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

// A non-modal popup (a dropdown's list, a menu, a context menu) is open. The
// end-live question is a modal popup of its own and is left to its buttons.
bool any_popup_open() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    if (popup.Window == nullptr || !(popup.Window->Flags & ImGuiWindowFlags_Modal)) return true;
  }
  return false;
}

// Escape closes the open non-modal popups (from the lowest one up), as the
// operator expects of a dropdown; true when it did. Keyboard navigation is off,
// so Dear ImGui would not close them by itself.
bool close_popup_on_escape() {
  const ImGuiIO& io = ImGui::GetIO();
  const int esc = io.KeyMap[ImGuiKey_Escape];
  if (esc < 0 || !ImGui::IsKeyPressed(esc, false)) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
    const ImGuiPopupData& popup = g.OpenPopupStack[level];
    if (popup.Window != nullptr && (popup.Window->Flags & ImGuiWindowFlags_Modal)) continue;
    ImGui::ClosePopupToLevel(level, true);
    return true;
  }
  return false;
}

}  // namespace

void KeyQueue::key(int code, bool pressed) {
  if (code < 0 || code >= kKeys) return;
  events_.push_back(Event{code, pressed, false, 0});
}

void KeyQueue::repeat(int code) {
  if (code < 0 || code >= kKeys) return;
  events_.push_back(Event{code, true, true, 0});
}

void KeyQueue::character(unsigned int codepoint) {
  if (codepoint == 0) return;
  events_.push_back(Event{-1, false, false, codepoint});
}

bool KeyQueue::down(int code) const { return code >= 0 && code < kKeys && down_[code]; }

bool KeyQueue::repeated(int code) const { return code >= 0 && code < kKeys && repeated_[code]; }

void KeyQueue::deliver(ImGuiIO& io) {
  std::array<bool, kKeys> changed{};
  repeated_.fill(false);
  bool edited = false;     // an editing key went down before: later characters wait
  bool keys_wait = false;  // a key event waits: every later key event waits behind it
  std::deque<Event> later;
  for (const Event& e : events_) {
    if (e.code < 0) {
      if (edited) {
        later.push_back(e);
      } else {
        io.AddInputCharacter(e.codepoint);
      }
      continue;
    }
    const bool editing = e.pressed && is_editing_key(io, e.code);
    // A second change (or repeat) of a key goes to a later frame, in order.
    if (keys_wait || changed[e.code]) {
      keys_wait = true;
      later.push_back(e);
      edited = edited || editing;
      continue;
    }
    changed[e.code] = e.repeat || down_[e.code] != e.pressed;
    if (e.repeat) {
      repeated_[e.code] = down_[e.code];
    } else {
      down_[e.code] = e.pressed;
      known_[e.code] = true;
    }
    edited = edited || editing;
  }
  events_.swap(later);
  for (int code = 0; code < kKeys; ++code) {
    if (known_[code]) io.KeysDown[code] = down_[code];
  }
}

InputSnapshot read_key_snapshot(const KeyQueue* keys) {
  const ImGuiIO& io = ImGui::GetIO();
  InputSnapshot in;
  in.escape_closed_popup = close_popup_on_escape();
  in.popup_open = in.escape_closed_popup || any_popup_open();
  auto pressed = [&](int code) {
    return code >= 0 && (ImGui::IsKeyPressed(code, false) || (keys != nullptr && keys->repeated(code)));
  };
  auto named = [&](ImGuiKey key) { return pressed(io.KeyMap[key]); };
  in.text_focus = io.WantTextInput || ImGui::IsAnyItemActive();
  in.next_by_arrow = named(ImGuiKey_RightArrow) || named(ImGuiKey_DownArrow) || named(ImGuiKey_PageDown);
  in.next = in.next_by_arrow || named(ImGuiKey_Space);
  in.previous = named(ImGuiKey_LeftArrow) || named(ImGuiKey_UpArrow) || named(ImGuiKey_PageUp);
  in.black = pressed('B');  // letters are numbered by their upper-case ASCII code
  in.escape = named(ImGuiKey_Escape) && !in.escape_closed_popup;
  in.clean = pressed('C');
  return in;
}

}  // namespace vesperine
