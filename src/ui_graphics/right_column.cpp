/*
 * Gives the right column's two drawing functions, both with empty bodies.
 */
#include "ui_graphics/right_column.h"

#include "app/app.h"

namespace vesperine {

void graphics_tabs(App&, GuiContext&) {}

void graphics_panel(App&, GuiContext&) {}

}  // namespace vesperine
