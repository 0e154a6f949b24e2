#pragma once

#include <cstdint>
#include <vector>

#include "embedded/window_icon.h"

namespace vesperine {

// The embedded 256 x 256 RGBA PNG of the main window's icon.
inline std::vector<std::uint8_t> window_icon_png() {
  auto bytes = embedded_window_icon();
  return {bytes.begin(), bytes.end()};
}

}  // namespace vesperine
