#pragma once
// The preview card of the Cameras & screens view: the selected source large,
// the four placement buttons, the corner picture's size and place, the help box
// when the picture does not come through, and a camera's framing.

#include <cstdint>
#include <optional>
#include <string>

#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;

void source_preview(App& app, GuiContext& gui, float width);

// ---- Pure parts ----
// The title beside "Preview".
std::string preview_title(const std::optional<Background>& selected);
// The output whose corner picture the size and place toggles show.
int corner_output(const LiveState& live, int place);
// Whether a size chip is drawn selected for the shown size.
bool size_chip_selected(float shown, float value);
// Whether the working framing differs from where it started (a NaN counts as a change).
bool framing_changed(const CamAdjust& start, const CamAdjust& now);
// The framing a camera has in the live state ({1, 0, 0} without an entry).
CamAdjust camera_framing(const LiveState& live, const std::string& choice);
// A screen or window capture (its help speaks of the screen).
bool is_screen_choice(const std::string& choice);

enum class Placement { Full, Corner, NextToSlides, SideBySide };
// What one placement button does, through the engine's setters.
void place_source(App& app, Placement placement, const Background& source);

inline constexpr CamAdjust kFramingWide{1.0f, 0.0f, 0.0f};
inline constexpr CamAdjust kFramingPulpit{2.0f, 0.0f, -0.2f};
inline constexpr CamAdjust kFramingCloseUp{3.0f, 0.0f, -0.3f};

}  // namespace vesperine
