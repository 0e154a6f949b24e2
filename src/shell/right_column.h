#pragma once
// The right column: On-air graphics, Sound, and Look & effects.

namespace vesperine {

class App;
class GuiContext;

// The row of tab chips at the top of the column.
void graphics_tabs(App& app, GuiContext& gui);
// The scrolling content of the chosen tab.
void graphics_panel(App& app, GuiContext& gui);

}  // namespace vesperine
