#pragma once
// The Stream setup window's own state.

#include <cstdint>

namespace vesperine {

// The window's pages, in the order of its chips.
enum class SetupPage : std::uint8_t { Destinations = 0, Quality = 1, Sound = 2, Church = 3 };

struct SetupState {};

}  // namespace vesperine
