#pragma once
// The output windows: each output may show in a window of its own (the
// projector full screen on a display, a plain window, or a small one on top).
// The window entries of the menus are shared with the output monitors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/gui.h"
#include "ui_outputs/output_actions.h"

namespace vesperine {

class App;
class GuiContext;

// Opens, moves and closes the windows as the App's output_windows say; once per frame.
void show_output_windows(App& app, GuiContext& gui);

// The native window for an output in a mode: size, place and kind. `rect` is the
// display's rectangle in points for Full.
OutputWindowSpec output_window_spec(int index, const OutputWindowMode& mode, const std::optional<DisplayRect>& rect);
// "Vesperine · In-church screen" / "Vesperine · Live stream".
std::string output_window_title(int index);

// The largest 16:9 picture inside the area, centred: its top-left offset and size.
struct PictureFit {
  ImVec2 offset, size;
};
PictureFit fit_picture(ImVec2 area);

// A mode change asked for by an output window in one frame (close: none).
struct ModeRequest {
  bool asked = false;
  std::optional<OutputWindowMode> mode;
};

// ---- Menu entries ----
// The window entries of an output menu: full screen on a display, window, mini
// window, close. A click writes its action into `chosen`.
void output_window_menu(const std::optional<OutputWindowMode>& mode, const std::vector<DisplayInfo>& displays,
                        std::optional<OutputAction>& chosen);
// A selectable menu entry whose label may start with one of the emoji icons.
bool menu_entry(const char* label, bool selected);
// One entry per display, then "Look for displays again".
void display_picker(const std::vector<DisplayInfo>& displays, const std::optional<OutputWindowMode>& mode,
                    std::optional<OutputAction>& chosen);

}  // namespace vesperine
