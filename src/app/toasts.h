#pragma once
// Short messages in the bottom-right corner that go away by themselves.

#include <string>
#include <vector>

namespace vesperine {

struct Toast {
  std::string text;
  double expires = 0.0;  // program-clock seconds
  bool error = false;
};

inline constexpr double kToastSeconds = 3.5;
inline constexpr double kErrorToastSeconds = 7.0;

// Appends a toast that lasts 3.5 s, or 7.0 s for an error.
void push_toast(std::vector<Toast>& toasts, std::string text, bool error);
// Drops every toast whose expiry is not later than now; the rest keep their order.
void expire_toasts(std::vector<Toast>& toasts, double now_s);
// Draws the list as cards, oldest at the top. Only call with a non-empty list.
void draw_toasts(const std::vector<Toast>& toasts);

}  // namespace vesperine
