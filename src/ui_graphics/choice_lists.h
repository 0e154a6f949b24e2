#pragma once
// The entries of the look pickers: the slide layout and the font lists of the
// Look & effects tab, and the names the tabs show for the look enums.

#include <string>

#include "model/records.h"

namespace vesperine {

std::string font_name(Font font);
std::string layout_name(SlideLayout layout);
std::string transition_name(Transition transition);

// Selectable entries inside the owner's open combo box; a click on another entry sets the value.
void layout_choices(SlideLayout& layout);
void font_choices(Font& font);
void transition_choices(Transition& transition);

}  // namespace vesperine
