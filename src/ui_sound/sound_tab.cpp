// The Sound tab.
//
// Sections: ---- Engine reads and writes ---- | ---- Texts ---- | ---- Microphone ---- | ---- Music ----
//           ---- Outputs ---- | ---- The tab ----

#include "ui_sound/sound_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/widgets/sections.h"
#include "app/widgets/sound_strip.h"
#include "app/widgets/widgets.h"
#include "model/file_names.h"
#include "model/json.h"

namespace vesperine {

namespace {
constexpr const char* kBreakMuteText = "Muted on the stream for the break";
constexpr const char* kNoMusicText = "Add music in Media or Breaks & ads first";
constexpr const char* kDefaultInput = "Computer's default input";
constexpr const char* kDefaultSpeakers = "Computer's default speakers";
constexpr float kMusicFadeS = 2.0f;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

// ---- Engine reads and writes ----

void store_controls(AudioEngine& sound, const Controls& controls) {
  sound.update_controls([&controls](Controls& c) {
    const bool break_mute = c.break_mute_mic;
    c = controls;
    c.break_mute_mic = break_mute;
  });
}

bool controls_changed(const Controls& before, const Controls& after) { return !same_record(before, after); }

bool any_meter_showing_sound(const Meters& m) {
  for (float level : {m.mic, m.music, m.media, m.stream, m.room}) {
    if (level_meter_fill(level).fraction > 0.0f) return true;
  }
  return false;
}

// ---- Texts ----

std::string played_time_text(double seconds) {
  const long long s = std::isfinite(seconds) && seconds > 0.0 ? static_cast<long long>(seconds) : 0;
  char out[48];
  if (s < 3600) {
    std::snprintf(out, sizeof out, "%02lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  }
  return out;
}

std::string outputs_status(const Controls& c) {
  auto join = [](std::initializer_list<std::pair<bool, const char*>> parts) {
    std::string out;
    for (const auto& [on, name] : parts) {
      if (!on) continue;
      if (!out.empty()) out += ", ";
      out += name;
    }
    return out.empty() ? std::string("nothing") : out;
  };
  const std::string stream = join({{c.mic_on, "mic"}, {c.music_stream, "music"}, {c.media_stream, "video"}});
  const std::string room = c.monitor_on ? join({{c.music_room, "music"}, {c.media_room, "video"}}) : "off";
  return "Stream: " + stream + " \xC2\xB7 Room: " + room;
}

std::string music_status(bool playing, const std::string& label, std::size_t list_length) {
  if (playing) return "\xE2\x99\xAA " + label;
  return count_text(list_length, "track") + " in the music list";
}

std::string track_label(const std::optional<std::size_t>& music_index, const std::vector<std::string>& playlist) {
  if (music_index && *music_index < playlist.size()) return file_name_string(playlist[*music_index]);
  return "Nothing playing";
}

std::size_t previous_music_entry(const std::optional<std::size_t>& music_index, std::size_t list_length) {
  const std::size_t m = std::max<std::size_t>(list_length, 1);
  if (!music_index) return m - 1;
  return (*music_index % m + m - 1) % m;
}

namespace {

struct SoundRequests {
  std::optional<std::string> new_mic;
  bool look_again = false;
  bool try_again = false;
  std::optional<MusicAction> music;
  bool previous = false, next = false;
  std::optional<std::string> new_speaker;
  std::optional<std::string> header;
};

void muted_text(const std::string& text, Rgb colour = palette::muted) {
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void device_combo(const char* id, float width, const std::string& current, const char* default_label,
                  const std::vector<std::string>& names, std::optional<std::string>& choice) {
  ImGui::SetNextItemWidth(std::max(60.0f, width));
  const std::string shown = current.empty() ? default_label : current;
  if (begin_combo(id, shown.c_str())) {
    // input_device_choices / output_device_choices: the default first, as the empty name.
    if (selectable(default_label, current.empty()) && !current.empty()) choice = std::string();
    for (std::size_t i = 0; i < names.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (selectable(names[i].c_str(), current == names[i]) && current != names[i]) choice = names[i];
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

// ---- Microphone ----

void microphone_section(App& app, Controls& c, float mic_level, const std::string& status, bool listening,
                        bool open, SoundRequests& r) {
  SectionCard card;
  const std::string header_status = c.break_mute_mic ? kBreakMuteText : status;
  const HeaderControl toggle{bold_button_width(c.mic_on ? "ON" : "MUTED", 64.0f), 26.0f,
                             [&c] { on_muted_toggle(c.mic_on); }};
  if (section_header(open, "Microphone", std::nullopt, header_status, toggle)) r.header = "Microphone";
  level_meter(mic_level, card.inner_width());
  if (!open) return;
  // mic_input_row
  ImGui::AlignTextToFramePadding();
  muted_text("Input");
  ImGui::SameLine();
  device_combo("##mic_input", card_avail() - 70.0f, app.settings.mic_device, kDefaultInput, app.microphone_names,
               r.new_mic);
  ImGui::SameLine();
  if (action_button("\xE2\x86\xBB")) r.look_again = true;
  hover_text("Look for inputs again, for example after plugging in a USB mixer");
  hint_text(
      "Pick the sound desk, USB mixer or microphone that carries the service sound. It goes to the stream and "
      "recording only, never to the room speakers.");
  // mic_level_row
  ImGui::AlignTextToFramePadding();
  muted_text("Level");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(60.0f, card_avail() - 8.0f));
  ImGui::SliderFloat("##mic_level", &c.mic_gain, 0.0f, 3.0f, "%.2f");
  probe_item("mic_level");
  // mic_status_row
  const bool problem = starts_with(status, "Microphone problem");
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::TextColored(to_imvec4(problem ? palette::amber : palette::muted), "%s", status.c_str());
  ImGui::PopFont();
  if (problem || !listening) {
    ImGui::SameLine();
    if (action_button("Try again")) r.try_again = true;
  }
  if (listening) {
    // The hint comes and goes with the level: its room stays, so the sections
    // under it never jump away from a fader being dragged.
    const bool silent = mic_level <= 0.0001f || 20.0f * std::log10(mic_level) < -50.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, silent ? ImGui::GetStyle().Alpha : 0.0f);
    hint_text("No sound is coming in. Check the cable or volume on the desk, or pick another input.");
    ImGui::PopStyleVar();
  }
  if (c.break_mute_mic) muted_text(kBreakMuteText, palette::amber);
}

// ---- Music ----

// "⏮" and "⏭": the fonts have no glyphs for them, so the button draws a bar and
// two triangles; the label stays the symbol.
bool skip_button(const char* label, bool forward) {
  const float h = plain_button_height();
  ImGui::PushID(label);
  const bool clicked = ImGui::Button("##skip", ImVec2(h + 10.0f, h));
  ImGui::PopID();
  probe_item(label);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = to_imu32(palette::text);
  const float d = forward ? 1.0f : -1.0f, t = 5.0f;
  for (float off : {-t, 0.0f}) {
    const float x = c.x + d * (off + t * 0.5f);
    dl->AddTriangleFilled(ImVec2(x - d * t * 0.5f, c.y - t), ImVec2(x - d * t * 0.5f, c.y + t),
                          ImVec2(x + d * t * 0.5f, c.y), col);
  }
  const float bar_x = c.x + d * (t * 1.0f + 1.5f);
  dl->AddRectFilled(ImVec2(bar_x - 1.0f, c.y - t), ImVec2(bar_x + 1.0f, c.y + t), col);
  return clicked;
}

void music_section(App& app, bool playing, const std::string& label, float music_level, bool open,
                   SoundRequests& r) {
  SectionCard card;
  const std::size_t n = app.library.playlist.size();
  const char* button = playing ? "\xE2\x96\xA0 Fade out" : "\xE2\x96\xB6 Play";
  const HeaderControl control{plain_button_width(button), plain_button_height(),
                              [playing, &r] { play_fade_button(playing, r.music); }};
  if (section_header(open, "Music", std::nullopt, music_status(playing, label, n), control)) r.header = "Music";
  level_meter(music_level, card.inner_width());
  if (!open) return;
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  ImGui::TextUnformatted(((playing ? "\xE2\x99\xAA " : "") + label).c_str());
  ImGui::PopFont();
  if (const std::optional<double> pos = app.engine->sound->track_position("music")) {
    muted_text(played_time_text(*pos));
  }
  // music_skip_buttons
  if (skip_button("\xE2\x8F\xAE", false)) r.previous = true;
  hover_text("Previous track");
  ImGui::SameLine();
  if (skip_button("\xE2\x8F\xAD", true)) r.next = true;
  hover_text("Next track");
  hint_text((count_text(n, "track") + " in the music list. Volume and where it plays are in Outputs.").c_str());
}

// ---- Outputs ----

void gain_row(const char* title, float level, float& gain, float max, bool& stream, bool* room, const char* name) {
  ImGui::PushID(title);
  const float row_top = ImGui::GetCursorScreenPos().y;
  const float right = ImGui::GetCursorScreenPos().x + card_avail();
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(font_for(Family::Semi, 13.0f));
  ImGui::TextUnformatted(title);
  ImGui::PopFont();
  // The routing chips at the row's right: "Room" at the far right, "Stream" to its left.
  const float pad = 2 * ImGui::GetStyle().FramePadding.x;
  const float w = text_width(Family::Semi, 12.5f, "Stream") + pad + ImGui::GetStyle().ItemSpacing.x +
                  text_width(Family::Body, 12.5f, "Room") + pad;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - w), row_top));
  // routing_toggle draws Room then Stream; the design wants Stream left of Room.
  if (option_button(stream, "Stream", std::string("Send ") + name + " to the stream and recording")) stream = !stream;
  ImGui::SameLine();
  if (room != nullptr) {
    if (option_button(*room, "Room", std::string("Play ") + name + " on the room speakers")) *room = !*room;
  } else {
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::BeginDisabled();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14.0f);
    ImGui::Button("Room");
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    ImGui::PopFont();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("The microphone never plays in the room, so it can't feed back through the speakers");
    }
  }
  level_meter(level, card_avail());
  volume_panel(gain, max);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PopID();
}

void sound_routing(App& app, Controls& c, const Meters& m, const std::string& speaker_status, bool open,
                   SoundRequests& r) {
  SectionCard card;
  if (section_header(open, "Outputs", std::nullopt, outputs_status(c))) r.header = "Outputs";
  level_meter(m.stream, card.inner_width());
  if (!open) return;
  caption_label("Sounds");
  gain_row("Microphone", m.mic, c.mic_gain, 3.0f, c.mic_on, nullptr, "the microphone");
  gain_row("Music", m.music, c.music_gain, 1.5f, c.music_stream, &c.music_room, "break music");
  gain_row("Video sound", m.media, c.media_gain, 1.5f, c.media_stream, &c.media_room, "video sound");
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  caption_label("Stream & recording");
  level_meter(m.stream, card_avail());
  ImGui::PushID("master");
  volume_panel(c.master, 2.0f);
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  caption_label("Room speakers");
  // room_output_row
  checkbox("On", &c.monitor_on);
  ImGui::SameLine();
  device_combo("##room_out", card_avail() - 12.0f, app.settings.output_device, kDefaultSpeakers, app.speaker_names,
               r.new_speaker);
  level_meter(m.room, card_avail());
  ImGui::PushID("room");
  volume_panel(c.room_gain, 1.5f);
  ImGui::PopID();
  hint_text(speaker_status.c_str());
}

}  // namespace

// ---- The tab ----

void sound_tab(App& app, GuiContext& gui) {
  AudioEngine& sound = *app.engine->sound;
  if (app.microphone_names.empty() && app.speaker_names.empty()) spawn_audio_device_refresh(app);

  const Meters& meters = app.frame.meters;
  // The tab edits the controls, so it reads them itself (the frame's copy may
  // be older than a change made earlier in this frame).
  const Controls read = sound.get_controls();
  Controls c = read;
  const std::string& mic_status = app.frame.mic_status;
  const bool listening = app.frame.mic_listening;
  constexpr RightTab tab = RightTab::Sound;
  SoundRequests r;
  const float gap = kCardGap - ImGui::GetStyle().ItemSpacing.y;

  microphone_section(app, c, meters.mic, mic_status, listening, section_open(app.open_sections, tab, "Microphone"),
                     r);
  if (r.new_mic) {
    app.settings.mic_device = *r.new_mic;
    open_microphone(app);
  }
  if (r.try_again) open_microphone(app);
  if (r.look_again) spawn_audio_device_refresh(app);

  ImGui::Dummy(ImVec2(0.0f, gap));
  const bool playing = sound.is_track_playing("music");
  const std::string label = track_label(app.music_index, app.library.playlist);
  music_section(app, playing, label, meters.music, section_open(app.open_sections, tab, "Music"), r);
  const std::size_t n = app.library.playlist.size();
  if (r.previous && n > 0) play_music_track(app, previous_music_entry(app.music_index, n));
  if (r.next && n > 0) play_music_track(app, app.music_index ? *app.music_index + 1 : 0);
  if (r.music == MusicAction::FadeOut) sound.stop_track("music", kMusicFadeS);
  if (r.music == MusicAction::Play) {
    if (n == 0) {
      push_toast(app, kNoMusicText, true);
    } else {
      play_music_track(app, app.music_index.value_or(0));
    }
  }

  ImGui::Dummy(ImVec2(0.0f, gap));
  const std::string speaker_status = sound.speaker_status->get();
  sound_routing(app, c, meters, speaker_status, section_open(app.open_sections, tab, "Outputs"), r);
  if (r.new_speaker) {
    app.settings.output_device = *r.new_speaker;
    sound.set_speaker_device(r.new_speaker->empty() ? std::nullopt : std::optional<std::string>(*r.new_speaker));
  }
  if (r.header) add_section_key(app.open_sections, tab, *r.header);

  if (controls_changed(read, c)) {
    store_controls(sound, c);
    app.settings.monitor_in_room = c.monitor_on;
    ++app.ui.right.controls_writes;
  }
  // The meters move without input while the tab is shown. A frame redraws the
  // whole window, so with every meter at rest the window rests too (the frame
  // that saw a meter fall to silence drew it empty).
  if (any_meter_showing_sound(meters)) gui.repaint_after_ms(60);
}

}  // namespace vesperine
