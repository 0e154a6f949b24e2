#pragma once
// The Sound tab: the Microphone, Music and Outputs sections over the sound
// engine's live levels, mixer switches and routes, devices and the music list.
// The mixer settings are edited on a copy and written back once per frame, only
// when a field changed.

#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_engine.h"
#include "model/controls.h"

namespace vesperine {

class App;
class GuiContext;

// Writes every field but break_mute_mic, which keeps the engine's value (a
// break may have started or ended since the copy was read).
void store_controls(AudioEngine& sound, const Controls& controls);
// Whether a working copy differs from what was read; two NaN gains are equal.
bool controls_changed(const Controls& before, const Controls& after);

// Whether any of the tab's five meters draws a level (a NaN level draws none).
bool any_meter_showing_sound(const Meters& meters);

// ---- Texts ----
std::string played_time_text(double seconds);  // "01:15", "1:02:05"
std::string outputs_status(const Controls& c);  // "Stream: mic, music · Room: off"
std::string music_status(bool playing, const std::string& track_label, std::size_t list_length);
std::string track_label(const std::optional<std::size_t>& music_index, const std::vector<std::string>& playlist);
// The entry `previous` starts: one back from the index (wrapping), the last with none.
std::size_t previous_music_entry(const std::optional<std::size_t>& music_index, std::size_t list_length);

void sound_tab(App& app, GuiContext& gui);

}  // namespace vesperine
