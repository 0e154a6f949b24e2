#pragma once
// The Cameras & screens view of the centre strip (drawn while the strip shows it).

namespace vesperine {

class App;
class GuiContext;

void sources_view(App& app, GuiContext& gui);

}  // namespace vesperine
