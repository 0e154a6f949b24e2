#pragma once
// The strip across the top of the main window from which the operator runs the
// service: brand, picture mode, transition, the sound area, and the live controls
// (Stream setup, library column, GO LIVE / END LIVE, recording, break, projector).
//
// The texts the bar shows are worked out by the plain functions below, so they can
// be checked without drawing; every button goes through press_top_bar_button, the
// one place that turns a click into an action.

#include <cstddef>
#include <optional>
#include <string>

#include "app/widgets/palette.h"
#include "stream/encoder_session.h"

namespace vesperine {

class App;
class GuiContext;

inline constexpr float kCompactBelowWidth = 1440.0f;

// True when the top panel is too narrow for the full bar.
bool top_bar_compact(float panel_width);

// Time on air: whole seconds, paused time left out; "mm:ss" below an hour, "h:mm:ss" from then on.
std::string time_on_air_text(double seconds);
// The running time of a session at `now`, truncated to whole seconds (never negative).
std::string session_time_text(const StreamStatus& status, double now);

// The live button: END LIVE (or CONNECTING…) while a live session is held, else GO LIVE.
struct LiveButtonLook {
  std::string text;
  Rgb fill;
  float min_width = 0.0f;
  bool ends_live = false;  // a click opens the end-live confirmation
};
LiveButtonLook live_button_look(const std::optional<StreamStatus>& live, std::size_t live_destinations, bool compact,
                                double now);

// The recording group: STOP, PAUSE/RESUME and the REC label while recording; else RECORD.
std::string record_button_text(bool compact);
std::string pause_button_text(bool paused);
std::string rec_label_text(const StreamStatus& status, double now);
Rgb rec_label_colour(bool paused);

// The break button: END BREAK with the time left while the break scene shows.
std::string break_button_text(bool visible, std::optional<double> ends_at, double now, bool compact);

std::string library_button_text(bool library_visible, bool compact);
std::string projector_button_text(bool projector_open, bool compact);

// The room given to the sound area: none when it is 120 points or less (the area is
// left out); otherwise whether the strip must be drawn narrow (below 235 points).
std::optional<bool> sound_area_narrow(float available_width, float live_controls_width);

// Every control of the bar that does something when clicked.
enum class TopBarButton {
  SamePicture,
  DifferentPictures,
  StreamSetup,
  Library,
  Live,            // GO LIVE, or END LIVE which opens the confirmation
  StopRecording,
  PauseRecording,  // PAUSE or RESUME
  Record,
  Break,           // START BREAK or END BREAK
  Projector,
};

// Carries out what a click on the button does, exactly as the bar does it.
void press_top_bar_button(App& app, TopBarButton button);

// Draws the bar in the current row from this frame's read, then carries out what
// was clicked.
void top_bar(App& app, GuiContext& gui, bool compact);

}  // namespace vesperine
