#pragma once
// The right column's own state (its three tabs keep here what they need
// between frames for themselves). The column is laid out by the shell
// (src/shell) because it hosts tabs of two areas, ui_graphics and ui_sound,
// which never include each other.

#include <cstdint>

namespace vesperine {

// The right column's tabs, in their order.
enum class RightTab : std::uint8_t { Graphics = 0, Sound = 1, Look = 2 };

struct RightState {
  // Writes made by the column, counted so a frame without edits can be shown to write nothing.
  std::uint64_t graphics_writes = 0;
  std::uint64_t look_writes = 0;
  std::uint64_t controls_writes = 0;
};

}  // namespace vesperine
