#pragma once
// The Cameras & screens view of the centre strip: the preview card on the left
// and the source list on the right (cameras and capture cards, screen capture,
// pictures and videos, what is on air now), and the camera search that keeps
// the list fresh while the view is open.

#include <optional>
#include <string>
#include <vector>

#include "media/device_lists.h"
#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;

// Draws the view into the space left in the strip; the strip calls it while
// `sources_view_open` is set.
void sources_view(App& app, GuiContext& gui);

// ---- Layout ----
// The preview width P and the list width L for the strip's width W: side by side
// P = max(0.56 W, 360) and L = W - P - 12; when that leaves the list under
// kStackBelow points, both take the whole width, the list under the preview.
struct SourceColumns {
  float preview = 0.0f;
  float list = 0.0f;
  bool stacked = false;
};
inline constexpr float kStackBelow = 200.0f;
SourceColumns sources_columns(float width);
// The width of a list tile for a list of `width` (never below zero).
float list_tile_width(float width);

// ---- The camera search ----
// Starts a search unless one runs (or a hung one has not ended); `requested` when
// the operator pressed "Find cameras & screens".
void start_capture(App& app, bool requested);
// Whether this frame starts a periodic search.
bool periodic_search_due(const App& app, double now);
inline constexpr double kSearchEveryS = 4.0;

// ---- Texts ----
std::string camera_section_hint(bool replied, bool searching);
std::string found_cameras_text(std::size_t cameras);

// One "On air now" row.
struct OnAirRow {
  std::string label;   // "Screen & stream", "Church screen" or "Stream"
  std::string text;    // the background's short name and the second source's suffix
  bool has_second = false;
  int output = 0;
};
std::vector<OnAirRow> on_air_rows(const LiveState& live);

// What the source list asked for in one frame.
struct SourceListAction {
  std::optional<Background> clicked;
  bool find = false;
  bool choose_screen = false;
  std::optional<int> back_to_one;  // output index
};
void apply_source_list(App& app, const SourceListAction& action);

}  // namespace vesperine
