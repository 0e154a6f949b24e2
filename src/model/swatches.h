#pragma once
// The quick backgrounds the operator picks from: the Media page and the Look &
// effects tab offer the same ones in the same order.

#include <array>
#include <utility>

#include "model/records.h"

namespace vesperine {

// The eight two-colour backgrounds, first (left) colour then second (right).
inline constexpr std::array<std::pair<Color, Color>, 8> GRADIENT_SWATCHES{{
    {Color{28, 32, 58}, Color{92, 52, 74}},
    {Color{12, 40, 60}, Color{20, 110, 120}},
    {Color{40, 20, 60}, Color{140, 60, 110}},
    {Color{16, 16, 20}, Color{52, 52, 64}},
    {Color{70, 40, 20}, Color{180, 110, 50}},
    {Color{10, 50, 30}, Color{60, 130, 90}},
    {Color{20, 30, 80}, Color{80, 140, 220}},
    {Color{60, 10, 20}, Color{160, 40, 60}},
}};

}  // namespace vesperine
