#pragma once
// The central panel: the two output monitors, the strip's tabs, and below them
// the slides grid or the Cameras & screens view.

namespace vesperine {

class App;
class GuiContext;

void sources_strip(App& app, GuiContext& gui);

}  // namespace vesperine
