#pragma once
// Key presses as the window system reports them, handed to Dear ImGui one frame
// at a time, and the slide keys read back from it.
//
// Dear ImGui 1.86 reads keys as levels (io.KeysDown) once per frame, so a press
// and its release that both arrive between two frames would never be seen: a
// presenter clicker's tap, or Enter typed on a busy machine. The queue keeps the
// events in order and gives each frame as many as it can take without losing
// one: a key changes at most once per frame, and characters typed after an
// editing key (Enter, Backspace, the arrows...) wait for the next frame, so
// "John 3:16", Enter, "Acts 2" typed in one burst still lands as two passages.
// Every other character goes in at once, however many were typed since the
// last frame: they belong to the field that has the keyboard now.
//
// A key held down repeats at the window system's own delay and rate (the
// operator's keyboard setting): each repeat it reports counts as one press of
// that key, in a frame of its own.

#include <array>
#include <deque>

#include "app/gui.h"

struct ImGuiIO;

namespace vesperine {

class KeyQueue {
 public:
  // A key went down or up; codes as io.KeysDown numbers them.
  void key(int code, bool pressed);
  // The window system repeated a key that is held down.
  void repeat(int code);
  // A typed character (a Unicode code point).
  void character(unsigned int codepoint);
  // Hands this frame's share to the IO, before NewFrame: the levels of the keys
  // the queue has been told about, and the characters.
  void deliver(ImGuiIO& io);
  // Events wait for a later frame: the next frame is wanted at once.
  bool pending() const { return !events_.empty(); }
  bool down(int code) const;
  // The key was repeated in this frame's share.
  bool repeated(int code) const;

 private:
  struct Event {
    int code = -1;              // a key, or -1 for a character
    bool pressed = false;
    bool repeat = false;
    unsigned int codepoint = 0;
  };
  static constexpr int kKeys = 512;  // io.KeysDown's length
  std::deque<Event> events_;
  std::array<bool, kKeys> down_{};
  std::array<bool, kKeys> known_{};  // keys the window system has reported; the others are left alone
  std::array<bool, kKeys> repeated_{};  // this frame's share
};

// The slide keys and the keyboard focus as this frame sees them; call after
// NewFrame on the main window's context. A key counts when it went down, or
// when `keys` says the window system repeated it (Dear ImGui's own repeat
// timer is not the operator's). Escape while a dropdown, menu or other
// non-modal popup is open closes it, and nothing else: the snapshot then says
// a popup had the keyboard, and no slide key acts in this frame.
InputSnapshot read_key_snapshot(const KeyQueue* keys = nullptr);

}  // namespace vesperine
