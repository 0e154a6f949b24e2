#pragma once
// The sound strip that the top bar's sound area draws (Mic and Media pills that
// show and switch what reaches the stream), and the small sound controls the
// Sound tab and Stream setup place in their own layouts. The widgets keep no state: they show the values
// they are given and change them in place.

#include <optional>
#include <string>
#include <vector>

#include "app/widgets/widgets.h"
#include "audio/audio_engine.h"
#include "model/controls.h"

namespace vesperine {

class App;
class GuiContext;

enum class PillState { Active, Muted, Inactive };

struct PillChoice {
  PillState state = PillState::Active;
  const char* hover = "";
};

// The Mic pill's state and hover text, checked in order: not listening, muted for
// the break, muted by the operator, sound coming in, silence.
PillChoice mic_pill_choice(bool listening, bool break_mute_mic, bool mic_on, float mic_level);
// The Media pill: Active while music or video sound reaches the stream.
PillChoice media_pill_choice(bool music_stream, bool media_stream);
// A click on the Media pill: either route on turns both off; both off turns both on.
void toggle_media_routes(Controls& controls);

std::string pill_label(PillState state, const std::string& long_label, const std::string& short_label, bool narrow);
float pill_width(float label_width, bool narrow);
Rgb pill_text_colour(PillState state);
Rgb pill_fill_colour(PillState state, bool hovered);
// The pill's meter: grey unless Active, else the level meter's colours.
MeterFill pill_meter_fill(PillState state, float level);

std::string sound_strip_caption(bool on_air);
Rgb sound_strip_caption_colour(bool on_air);

// What the strip draws from. `controls` is a working copy the strip may change.
struct SoundStripInputs {
  bool on_air = false;
  bool listening = false;
  Controls* controls = nullptr;
  float mic_level = 0.0f, music_level = 0.0f, video_level = 0.0f;
  bool narrow = false;
};

// What a click on the strip asks for beyond its controls copy.
enum class SoundStripAction { None, OpenMicrophone };

// The row gap between the strip's caption and its pills.
inline constexpr float kStripRowGap = 3.0f;
SoundStripAction sound_strip(const SoundStripInputs& in);
SoundStripAction mute_buttons(const SoundStripInputs& in);
// One pill; returns true when it was clicked.
bool status_pill(const std::string& long_label, const std::string& short_label, float level, PillState state,
                 bool narrow);

// ---- Small sound controls for the Sound tab and Stream setup ----
enum class MusicAction { Play, FadeOut };
void on_muted_toggle(bool& flag);
void play_fade_button(bool music_playing, std::optional<MusicAction>& action);
// `room` is null for the microphone, which never plays in the room.
void routing_toggle(const std::string& sound_name, bool& stream, bool* room);
void audio_device_choices(std::string& chosen, const std::vector<std::string>& names);
void volume_panel(float& gain, float max);

// Whether any of the strip's meters (microphone, music, video sound) shows a level.
bool meters_showing_sound(const Meters& meters);


}  // namespace vesperine
