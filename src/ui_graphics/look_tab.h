#pragma once
// The Look & effects tab: the slide text's look of one output (or of both in
// "Same picture" mode), a gradient background and the transition.

#include <array>
#include <string>
#include <utility>

#include "model/records.h"
#include "model/swatches.h"

namespace vesperine {

class App;
class GuiContext;


std::string background_label(const Background& background);
std::string text_status(const Look& look);     // "Playfair (serif) · Over picture"
std::string effects_status(const Look& look);  // "Dim 35% · soft edges"
// Whether a Look edit must be sent (NaN equal to NaN, so a damaged value is not sent every frame).
bool look_changed(const Look& before, const Look& after);

void look_tab(App& app, GuiContext& gui);

}  // namespace vesperine
