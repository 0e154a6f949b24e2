#pragma once
// The "Edit slides" window over the main window: one song, announcement or
// title set at a time, edited on a working copy.

namespace vesperine {

class App;
class GuiContext;

// Draws the window while an item is open in it.
void slide_editor_window(App& app, GuiContext& gui);

}  // namespace vesperine
