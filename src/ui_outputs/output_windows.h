#pragma once
// The output windows: each output may show in a window of its own (the
// projector full screen on a display, a plain window, or a small one on top).

namespace vesperine {

class App;
class GuiContext;

// Opens, moves and closes the windows as the App's output_windows say; once per frame.
void show_output_windows(App& app, GuiContext& gui);

}  // namespace vesperine
