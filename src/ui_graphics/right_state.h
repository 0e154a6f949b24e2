#pragma once
// The right column's own state (its three tabs keep here what they need
// between frames for themselves).

#include <cstdint>

namespace vesperine {

// The right column's tabs, in their order.
enum class RightTab : std::uint8_t { Graphics = 0, Sound = 1, Look = 2 };

struct RightState {};

}  // namespace vesperine
