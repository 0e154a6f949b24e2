#pragma once
// "Choose what to capture": a whole screen or a single window, picked from a
// searchable list and added to the sources.

namespace vesperine {

class App;
class GuiContext;

void capture_picker_window(App& app, GuiContext& gui);

}  // namespace vesperine
