// The sound strip and the small sound controls.
//
// Sections: ---- States and texts ---- | ---- Pills ---- | ---- Small controls ---- | ---- Meters ----

#include "app/widgets/sound_strip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/actions.h"
#include "app/app.h"
#include "app/redraw.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "audio/audio_engine.h"

namespace vesperine {

namespace {
// Stands in for the green, amber or red of a meter whose pill isn't Active. Only the colour
// changes, so the bar still moves with the sound.
constexpr Rgb kMeterGrey{90, 94, 108};
// Compared with 20 * log10 of the linear level, so it corresponds to a level of about 0.0032. It
// only picks between the two Active hover texts and never changes the pill's state.
constexpr float kMicHeardDb = -50.0f;
}  // namespace

// ---- States and texts ----

PillChoice mic_pill_choice(bool listening, bool break_mute_mic, bool mic_on, float mic_level) {
  // Comes first because mute_buttons also branches on listening: while the microphone is off, a
  // click asks to open it and leaves mic_on alone, whatever the two mute flags say.
  if (!listening) return {PillState::Inactive, "The microphone isn't listening. Click to start it."};
  if (break_mute_mic) return {PillState::Muted, "Muted for the break. It comes back when the break ends."};
  if (!mic_on) return {PillState::Muted, "Muted on the stream and recording. Click to unmute."};
  // The first test keeps zero away from log10, where it would give minus infinity. A level of 0.01
  // is -40 dB and counts as heard; 0.002 is about -54 dB and falls through to the silence text.
  if (mic_level > 0.0001f && 20.0f * std::log10(mic_level) >= kMicHeardDb) {
    return {PillState::Active, "On the stream and recording. Click to mute."};
  }
  // Silence is still Active, because the state tells whether the route is open and not whether
  // sound arrives.
  return {PillState::Active, "On the stream, but no sound is coming in. Check the mic or the input in Sound."};
}

PillChoice media_pill_choice(bool music_stream, bool media_stream) {
  if (music_stream || media_stream) {
    return {PillState::Active,
            "Music and video sound go to the stream and recording. Click to mute them there (the room still hears "
            "them)."};
  }
  return {PillState::Muted, "Music and video sound are muted on the stream and recording. Click to unmute."};
}

void toggle_media_routes(Controls& controls) {
  // The room routes are never touched from here.
  const bool on = !(controls.music_stream || controls.media_stream);
  // The new value was worked out from both flags before either is written. With music on and media
  // off it is false, so the first click turns both off and the next turns both on; the earlier mix
  // isn't restored.
  controls.music_stream = on;
  controls.media_stream = on;
}

std::string pill_label(PillState state, const std::string& long_label, const std::string& short_label, bool narrow) {
  // Both choices are const strings, so this binds to the caller's string without a copy. A copy is
  // made only for the returned label.
  const std::string& label = narrow ? short_label : long_label;
  switch (state) {
    case PillState::Active: return label;
    case PillState::Muted: return label + " muted";
    case PillState::Inactive: return label + " off";
  }
  // Reached only if the state holds a value outside the three enumerators.
  return label;
}

// The 20 is the 10 points status_pill leaves on each side of the text. A label 50 wide gives 96,
// or 70 when narrow; a label 90 wide gives 110 either way.
float pill_width(float label_width, bool narrow) { return std::max(label_width + 20.0f, narrow ? 60.0f : 96.0f); }

Rgb pill_text_colour(PillState state) {
  switch (state) {
    case PillState::Active: return palette::text;
    case PillState::Muted: return palette::pale_red;
    case PillState::Inactive: return palette::amber;
  }
  return palette::text;
}

Rgb pill_fill_colour(PillState state, bool hovered) {
  switch (state) {
    // Only an Active pill changes its fill under the mouse; in the other states the hand cursor
    // alone shows that it can be clicked.
    case PillState::Active: return hovered ? palette::chip_hover : palette::chip_fill;
    case PillState::Muted: return palette::dark_red;
    case PillState::Inactive: return palette::help_box;
  }
  return palette::chip_fill;
}

MeterFill pill_meter_fill(PillState state, float level) {
  // The fraction is kept whatever the state: a level of 0.1 is -20 dB and fills two thirds of the
  // meter, in grey when the pill is muted.
  MeterFill fill = level_meter_fill(level);
  if (state != PillState::Active) fill.colour = kMeterGrey;
  return fill;
}

std::string sound_strip_caption(bool on_air) { return on_air ? "ON-AIR SOUND" : "STREAM SOUND"; }
Rgb sound_strip_caption_colour(bool on_air) { return on_air ? palette::red : palette::muted; }

// ---- Pills ----

bool status_pill(const std::string& long_label, const std::string& short_label, float level, PillState state,
                 bool narrow) {
  const std::string label = pill_label(state, long_label, short_label, narrow);
  ImGui::PushFont(font_for(Family::Semi, 12.5f));
  // Measured after the font is pushed, since CalcTextSize uses the current font, and with the
  // state's suffix included, so a pill can grow when it is muted.
  const float label_w = ImGui::CalcTextSize(label.c_str()).x;
  const ImVec2 size(pill_width(label_w, narrow), 30.0f);
  // Read before the button, which moves the layout cursor on. Everything painted below is placed
  // from this corner.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The long label keys the ID because the drawn text changes with the state and with narrow. A
  // press that is still held when the text changes therefore stays with the same button. It also
  // keeps the "##pill" buttons of different pills apart.
  ImGui::PushID(long_label.c_str());
  const bool clicked = ImGui::InvisibleButton("##pill", size);
  ImGui::PopID();
  probe_item(long_label);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Only the painting is skipped for a clipped pill; it has already taken its place in the layout.
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddRectFilled(p, q, to_imu32(pill_fill_colour(state, hovered)), 8.0f);
    dl->AddText(ImVec2(p.x + 10.0f, p.y + 5.0f), to_imu32(pill_text_colour(state)), label.c_str());
    // The level meter along the bottom: 10 points in from each side, 3 high.
    const ImVec2 m0(p.x + 10.0f, q.y - 8.0f), m1(q.x - 10.0f, q.y - 5.0f);
    begin_live_area(dl, m0, m1);  // a moving meter is rendered again on its own
    dl->AddRectFilled(m0, m1, to_imu32(palette::meter_track), 4.0f);
    const MeterFill fill = pill_meter_fill(state, level);
    if (fill.fraction > 0.0f) {
      // A pill 96 wide has a meter 76 wide, so a fraction of 0.5 fills 38 points.
      dl->AddRectFilled(m0, ImVec2(m0.x + fill.fraction * (m1.x - m0.x), m1.y), to_imu32(fill.colour), 4.0f);
    }
    end_live_area(dl);
  }
  // Painting through the draw list adds no item, so the pill is still the last item when this
  // returns. The IsItemHovered calls in mute_buttons depend on that.
  ImGui::PopFont();
  return clicked;
}

SoundStripAction mute_buttons(const SoundStripInputs& in) {
  SoundStripAction action = SoundStripAction::None;
  // The caller must set the pointer, which is null by default. Clicks are written straight into
  // this object.
  Controls& controls = *in.controls;
  // Chosen before the click is handled, so a changed mute shows from the next frame on.
  const PillChoice mic = mic_pill_choice(in.listening, controls.break_mute_mic, controls.mic_on, in.mic_level);
  const bool mic_clicked = status_pill("Microphone", "Mic", in.mic_level, mic.state, in.narrow);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", mic.hover);
  if (mic_clicked) {
    if (in.listening) {
      // Also while the break mute holds: the pill stays muted until the break ends.
      controls.mic_on = !controls.mic_on;
    } else {
      // Starting the microphone is left to the caller; the controls stay as they were.
      action = SoundStripAction::OpenMicrophone;
    }
  }
  ImGui::SameLine();
  // One pill stands for two routes, and its meter follows the louder sound: levels of 0.2 and 0.05
  // show 0.2.
  const PillChoice media = media_pill_choice(controls.music_stream, controls.media_stream);
  const bool media_clicked =
      status_pill("Music & video", "Media", std::max(in.music_level, in.video_level), media.state, in.narrow);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", media.hover);
  if (media_clicked) toggle_media_routes(controls);
  return action;
}

SoundStripAction sound_strip(const SoundStripInputs& in) {
  // Tight rows: caption and pills must fit the bar's 54 points with the frame around them.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4.0f));
  // Pushed before the caption, because ImGui adds the row gap when an item is submitted. The 8
  // becomes the gap between the two pills through SameLine.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, kStripRowGap));
  ImGui::PushFont(font_for(Family::Semi, 11.5f));
  ImGui::TextColored(to_imvec4(sound_strip_caption_colour(in.on_air)), "%s",
                     sound_strip_caption(in.on_air).c_str());
  ImGui::PopFont();
  const SoundStripAction action = mute_buttons(in);
  ImGui::PopStyleVar();
  return action;
}

// ---- Small controls ----

void on_muted_toggle(bool& flag) {
  ImGui::PushFont(font_for(Family::Bold, 14.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(flag ? palette::chip_dark_text : palette::white));
  const Rgb fill = flag ? palette::green : palette::red;
  ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(fill, 0.88f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(fill, 0.75f));
  // The text is also the button's ImGui ID, so a caller showing several of these needs an ID scope
  // around each.
  const char* text = flag ? "ON" : "MUTED";
  const ImVec2 label = ImGui::CalcTextSize(text);
  // The 64-point minimum keeps the width steady between the two texts as long as both fit in it.
  const ImVec2 size(std::max(64.0f, label.x + 2 * ImGui::GetStyle().FramePadding.x), 26.0f);
  // The flag flips after the colours were chosen from it, so the new look appears in the next
  // frame.
  if (ImGui::Button(text, size)) flag = !flag;
  probe_item(text);
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("On or muted on the stream and recording");
}

void play_fade_button(bool music_playing, std::optional<MusicAction>& action) {
  // The action is written only on a click, so a value already in it survives a frame without one.
  if (action_button(music_playing ? "■ Fade out" : "▶ Play")) {
    action = music_playing ? MusicAction::FadeOut : MusicAction::Play;
  }
}

void routing_toggle(const std::string& sound_name, bool& stream, bool* room) {
  // Every sound uses the same "Room" and "Stream" labels; the name's scope keeps their IDs apart.
  ImGui::PushID(sound_name.c_str());
  if (room != nullptr) {
    if (option_button(*room, "Room", "Play " + sound_name + " on the room speakers")) *room = !*room;
  } else {
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14.0f);
    ImGui::BeginDisabled();
    ImGui::Button("Room");
    probe_item("Room");
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the explanation
    // would never show.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("The microphone never plays in the room, so it can't feed back through the speakers");
    }
  }
  ImGui::SameLine();
  if (option_button(stream, "Stream", "Send " + sound_name + " to the stream and recording")) stream = !stream;
  ImGui::PopID();
}

void audio_device_choices(std::string& chosen, const std::vector<std::string>& names) {
  // The empty name is the system's default device.
  if (selectable("System default", chosen.empty())) chosen.clear();
  // The index is the ID, so two devices with the same name remain separate rows.
  for (std::size_t i = 0; i < names.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Matching is by name: equal names are highlighted together, and a chosen device absent from
    // the list highlights no row.
    if (selectable(names[i].c_str(), chosen == names[i])) chosen = names[i];
    ImGui::PopID();
  }
}

void volume_panel(float& gain, float max) {
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::TextColored(to_imvec4(palette::muted), "Volume");
  ImGui::PopFont();
  ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - 8.0f));
  // Several volume rows share a panel: each slider is told apart by the gain it edits.
  ImGui::PushID(&gain);
  // The ID comes from the address of gain, so the caller must keep it in the same place between
  // frames or a drag is lost.
  ImGui::SliderFloat("##volume", &gain, 0.0f, max, "%.2f");
  ImGui::PopID();
}

// ---- Meters ----

bool meters_showing_sound(const Meters& meters) {
  // Uses the meter's own scale, so a sound counts only when its bar would have some length, which
  // means a peak above 0.001 (-60 dB).
  return level_meter_fill(meters.mic).fraction > 0.0f || level_meter_fill(meters.music).fraction > 0.0f ||
         level_meter_fill(meters.media).fraction > 0.0f;
}

}  // namespace vesperine
