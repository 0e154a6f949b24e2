#pragma once
// The library column on the left of the main window: Bible, Songs & slides,
// Media, and Breaks & ads.

#include <string_view>

#include "app/state/library_state.h"

namespace vesperine {

class App;
class GuiContext;

// "Bible", "Songs & slides", "Media", "Breaks & ads".
std::string_view library_tab_text(LibraryTab tab);

// The four tab toggles in one row; a click stores its tab in `tab` at once.
void library_tabs(LibraryTab& tab);

// Draws the column's content inside its panel: the tab row, then the page.
void library_panel(App& app, GuiContext& gui);

}  // namespace vesperine
