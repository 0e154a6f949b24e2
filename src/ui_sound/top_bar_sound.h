#pragma once
// The top bar's sound area: the caption and the Mic and Media pills, drawn by
// the sound strip from the sound engine's own state, with changed switches
// written back once.

namespace vesperine {

class App;
class GuiContext;

// Called by the top bar when there is room; `narrow` gives the pills their short titles.
void top_bar_sound(App& app, GuiContext& gui, bool narrow, float row_height);

}  // namespace vesperine
