#pragma once
// The library column on the left of the main window: Bible, Songs & slides,
// Media, and Breaks & ads.

namespace vesperine {

class App;
class GuiContext;

// Draws the column's content inside its panel.
void library_panel(App& app, GuiContext& gui);

}  // namespace vesperine
