#pragma once
// What the status bar keeps between frames (shell/status_bar.h draws it).

#include <optional>

namespace vesperine {

struct StatusBarState {
  std::optional<float> draw_ms;  // the render time as last shown (steady_draw_ms)
};

}  // namespace vesperine
