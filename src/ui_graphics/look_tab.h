#pragma once
// The Look & effects tab: the slide text's look of one output (or of both in
// "Same picture" mode), a gradient background and the transition.

#include <array>
#include <string>
#include <utility>

#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;

// The eight gradient backgrounds, first (left) colour then second (right).
inline constexpr std::array<std::pair<Color, Color>, 8> kGradientSwatches{{
    {{28, 32, 58}, {92, 52, 74}},
    {{12, 40, 60}, {20, 110, 120}},
    {{40, 20, 60}, {140, 60, 110}},
    {{16, 16, 20}, {52, 52, 64}},
    {{70, 40, 20}, {180, 110, 50}},
    {{10, 50, 30}, {60, 130, 90}},
    {{20, 30, 80}, {80, 140, 220}},
    {{60, 10, 20}, {160, 40, 60}},
}};

std::string background_label(const Background& background);
std::string text_status(const Look& look);     // "Playfair (serif) · Over picture"
std::string effects_status(const Look& look);  // "Dim 35% · soft edges"
// Whether a Look edit must be sent (NaN equal to NaN, so a damaged value is not sent every frame).
bool look_changed(const Look& before, const Look& after);

void look_tab(App& app, GuiContext& gui);

}  // namespace vesperine
