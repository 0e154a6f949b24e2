#pragma once
// "Choose what to capture": a whole screen or a single window, picked from a
// searchable list and added to the sources. The list is made off the UI thread;
// the window says "Looking…" until it arrives.

#include <optional>
#include <string>
#include <string_view>

#include "media/device_lists.h"

namespace vesperine {

class App;
class GuiContext;

void capture_picker_window(App& app, GuiContext& gui);

// Lists the screens and windows as a job and opens the picker (the screen
// capture button and "Refresh"). Without FFmpeg only an error toast.
void start_screen_capture(App& app);

// Whether a choice belongs to the list of `kind` for the lower-case query
// (only the label is searched).
bool matches_kind_and_query(const CaptureChoice& choice, std::uint8_t kind, std::string_view query);
// Lower case of a text, whole characters.
std::string lower_case(std::string_view text);

// What the picker asked for in one frame.
struct CapturePickerAction {
  bool refresh = false;
  std::optional<CaptureChoice> pick;
  bool closed = false;
};
void apply_capture_picker(App& app, const CapturePickerAction& action);

}  // namespace vesperine
