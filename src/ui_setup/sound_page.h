#pragma once
// "Sound & screens": the microphone or sound-desk input, the room speakers, and
// the display the projector opens on full screen.

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vesperine {

class App;

struct SoundAction {
  std::optional<std::string> microphone;  // another input chosen ("" the default)
  std::optional<std::string> speakers;    // other speakers chosen ("" the default)
  bool refresh = false;                   // "Refresh device list"
};

struct SoundView {
  const std::vector<std::string>& inputs;
  const std::vector<std::string>& outputs;
  const std::vector<std::string>& displays;  // the display names, first is display 1
};

// The projector display drag value edits the settings in place.
SoundAction sound_page(Settings& settings, const SoundView& view);
void apply_sound(App& app, const SoundAction& action);

// The name shown beside the projector's display number: the listed display of
// that number (0 counts as 1), or a note that it is not connected now.
std::string projector_display_note(std::uint64_t number, const std::vector<std::string>& displays);

void sound_page(App& app);

}  // namespace vesperine
