#pragma once
// The outputs' pictures in the GUI: each new picture the compositor publishes is
// uploaded once, and the output windows show it on their own, without a frame of
// the main window (whose monitors follow at a calmer pace).

#include <array>

#include "engine/services.h"

namespace vesperine {

class App;
class GuiContext;

enum class PictureNews {
  None,  // nothing published since the last look
  Same,  // published again with the pixels already shown: nothing uploaded
  New,   // uploaded
};

// Takes the compositor's latest pictures into the "screen" and "stream" textures
// (those `wanted`; an unwanted one is uploaded by a later call that wants it).
PictureNews take_output_pictures(App& app, GuiContext& gui, std::array<bool, 2> wanted = {true, true});

// Only a new picture arrived: draws the output windows alone. False when the
// shell should draw a whole frame instead: no output window is open (the main
// window's monitors are the only ones showing it), or the picture did not change.
bool draw_output_windows_alone(App& app, GuiContext& gui);

// Whether two pictures hold the same pixels (two missing pictures count as the same).
bool same_picture(const StreamPicture& a, const StreamPicture& b);

// While only pictures arrive, the main window is drawn again after this long.
inline constexpr int kMonitorsFollowMs = 100;

}  // namespace vesperine
