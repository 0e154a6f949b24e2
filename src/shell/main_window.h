#pragma once
// The layout of the whole main window, once per frame: the panels (top bar,
// status bar, library column, right column, centre strip), the windows over
// them, the end-live confirmation and the toasts.

namespace vesperine {

class App;
class GuiContext;
struct PanelWidths;

void lay_out_main_window(App& app, GuiContext& gui, PanelWidths& widths);

}  // namespace vesperine
