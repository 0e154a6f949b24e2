#pragma once
// The Stream setup window: where to stream, quality and FFmpeg, sound and
// screens, church and Bibles.

namespace vesperine {

class App;
class GuiContext;

// Draws the window while it is open; closing it saves at once.
void stream_setup_window(App& app, GuiContext& gui);

}  // namespace vesperine
