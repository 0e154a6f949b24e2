#pragma once
// The Stream setup window: where to stream, quality and FFmpeg, sound and
// screens, church and Bibles. Each page has its own file; this one draws the
// window, its page chips and the page shown.

#include "app/state/setup_state.h"

namespace vesperine {

class App;
class GuiContext;

// Draws the window while it is open; closing it saves at once.
void stream_setup_window(App& app, GuiContext& gui);

// The chip text of a page.
const char* setup_page_title(SetupPage page);

// The chips, a separator, and the page in a scroll area "setup" at most 560 high.
void setup_window_contents(App& app);
void setup_pages(App& app);
void setup_window(App& app);

}  // namespace vesperine
