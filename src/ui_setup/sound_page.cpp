#include "ui_setup/sound_page.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/sound_strip.h"
#include "app/widgets/widgets.h"

namespace vesperine {

namespace {

// A combo box of device names on a working copy; the copy when it changed.
std::optional<std::string> device_combo(const char* id, const std::string& current,
                                        const std::vector<std::string>& names) {
  std::string chosen = current;
  ImGui::SetNextItemWidth(340.0f);
  const std::string closed = chosen.empty() ? "System default" : chosen;
  if (ImGui::BeginCombo(id, closed.c_str())) {
    audio_device_choices(chosen, names);
    ImGui::EndCombo();
  }
  probe_item(std::string(id).substr(2));
  if (chosen == current) return std::nullopt;
  return chosen;
}

}  // namespace

std::string projector_display_note(std::uint64_t number, const std::vector<std::string>& displays) {
  const std::uint64_t index = number == 0 ? 0 : number - 1;
  if (index < displays.size()) return displays[index];
  return "not connected now";
}

SoundAction sound_page(Settings& settings, const SoundView& view) {
  SoundAction action;
  caption_label("Microphone or sound desk input");
  action.microphone = device_combo("##mic", settings.mic_device, view.inputs);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  caption_label("Room speakers (music and video sound)");
  action.speakers = device_combo("##out", settings.output_device, view.outputs);
  if (action_button("Refresh device list")) action.refresh = true;

  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  caption_label("Projector");
  // projector_display_row
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Open the projector full screen on display");
  ImGui::SameLine();
  int number = static_cast<int>(std::clamp<std::uint64_t>(settings.projector_display, 1, 8));
  ImGui::SetNextItemWidth(70.0f);
  if (ImGui::DragInt("##projector", &number, 0.05f, 1, 8, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    settings.projector_display = static_cast<std::uint64_t>(std::clamp(number, 1, 8));
  }
  probe_item("projector display");
  ImGui::SameLine();
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(palette::muted), "%s",
                     projector_display_note(settings.projector_display, view.displays).c_str());
  ImGui::PopFont();
  hint_text(
      "Display 1 is usually the main computer screen; the projector or TV is usually display 2. Double-click the "
      "projector picture or press Esc to switch between window and full screen.");
  return action;
}

void apply_sound(App& app, const SoundAction& action) {
  if (action.microphone) {
    app.settings.mic_device = *action.microphone;
    // Before the microphone was first opened the name is only kept for that moment.
    if (app.microphone_applied) app.engine->sound->set_microphone_device(*action.microphone);
  }
  if (action.speakers) {
    app.settings.output_device = *action.speakers;
    app.engine->sound->set_speaker_device(action.speakers->empty() ? std::nullopt
                                                                   : std::optional<std::string>(*action.speakers));
  }
  if (action.refresh) spawn_audio_device_refresh(app);
}

void sound_page(App& app) {
  std::vector<std::string> displays;
  for (const DisplayInfo& d : app.display_list) displays.push_back(d.name);
  const SoundView view{app.microphone_names, app.speaker_names, displays};
  apply_sound(app, sound_page(app.settings, view));
}

}  // namespace vesperine
