#pragma once
// The two output monitors at the top of the centre strip: each shows what its
// output puts out, with its state, four quick buttons and a right-click menu.
// Every action goes through apply_output_action (output_actions.h).

#include <optional>
#include <string>
#include <vector>

#include "ui_outputs/output_actions.h"

namespace vesperine {

class App;
class GuiContext;

// The two monitors side by side across a strip `strip_width` points wide, level
// with each other.
void monitors_row(App& app, GuiContext& gui, float strip_width);
// Draws the card of monitor `index` (0 in-church screen, 1 stream), `width` points wide.
// With `status_below` the status text has a line of its own under the title.
void output_monitor(App& app, GuiContext& gui, int index, float width, bool status_below);
// Whether monitor `index` at this width needs its status text on a line of its
// own. The two monitors stand side by side: when either needs it, both take it,
// so their pictures stay level.
bool monitor_status_needs_own_line(const App& app, int index, float width);

// ---- Texts ----
// The output whose state the monitor shows: the screen's in "Same picture" mode.
int shown_output(int index, bool mirror);
std::string monitor_title(int index);  // "In-church screen" / "Live stream & recording"
// The status text beside the title.
std::string monitor_status_text(int index, bool window_open, const std::string& window_label, bool live);
// The status text and its shorter forms, longest first; the first is the full text.
std::vector<std::string> monitor_status_forms(int index, const std::optional<OutputWindowMode>& mode,
                                              const std::vector<DisplayInfo>& displays, bool live);
// The marks at the right end of the header: "BLACK", and "BREAK" when the break
// screen shows on this output.
bool monitor_shows_break(int index, const LiveState& live);
std::string black_button_text(bool black);  // "Black" / "Unblack"
std::string clean_button_text(bool clean);  // "Clear view" / "Show text & graphics"
std::string clean_menu_text(bool clean);    // "Show text & graphics" / "Clear view (hide text & graphics)"
std::string black_menu_text(bool black);    // "Unblack" / "Fade to black"
std::string record_menu_text(bool recording);
std::string live_menu_text(bool live);

// What a double click on monitor `index`'s picture does to the output windows.
void double_click_monitor(App& app, int index);

}  // namespace vesperine
