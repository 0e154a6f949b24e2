// Sections: ---- Service buttons ---- | ---- Cards ---- | ---- Page ---- | ---- Carrying out ----

#include "ui_setup/destinations_page.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {

namespace {

constexpr float kCardMargin = 10.0f;
const CardStyle kCardStyle{palette::card, palette::border, 1.0f, 10.0f, ImVec2(kCardMargin, kCardMargin)};

// A label in a given face, size and colour, wrapped at a screen x.
void wrapped_label(const std::string& text, Family family, float size_pt, Rgb colour, float wrap_screen_x) {
  ImGui::PushFont(font_for(family, size_pt));
  ImGui::PushTextWrapPos(wrap_screen_x - ImGui::GetWindowPos().x);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  ImGui::TextUnformatted(text.c_str());
  probe_item(text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

// ---- Service buttons ----

bool preset_button(const DestinationPreset& preset) {
  const std::string label(preset.label);
  ImGui::PushFont(font_for(Family::Semi, 13.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14.0f);
  const Rgb fill{preset.color[0], preset.color[1], preset.color[2]};
  ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(fill, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(fill, 0.7f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::white));
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(0.0f, 26.0f));
  probe_item(label);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  return clicked;
}

const DestinationPreset* preset_buttons() {
  const DestinationPreset* clicked = nullptr;
  WrappingRow row(6.0f);
  for (const DestinationPreset& preset : kDestinationPresets) {
    row.next(text_width(Family::Semi, 13.0f, std::string(preset.label)) + 2 * ImGui::GetStyle().FramePadding.x);
    if (preset_button(preset)) clicked = &preset;
  }
  return clicked;
}

// ---- Cards ----

void empty_destinations_note(float page_right) {
  Card card(kCardStyle);
  ImGui::PushFont(font_for(Family::Semi, 14.0f));
  ImGui::TextColored(to_imvec4(palette::text), "No destinations yet");
  probe_item("No destinations yet");
  ImGui::PopFont();
  ImGui::PushTextWrapPos(page_right - kCardMargin - ImGui::GetWindowPos().x);
  hint_text("Click YouTube or Facebook above, then paste the stream key from that site.");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(page_right - kCardMargin - ImGui::GetCursorScreenPos().x, 0.0f));
}

// A muted 12.5-point label lined up with the fields of its row.
void row_label(const char* text) {
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(palette::muted), "%s", text);
  ImGui::PopFont();
}

// The name row: switch, brand dot, name, and "Check connection" and "Remove" at its right end.
void destination_name_row(Destination& d, const DestinationPreset& preset, std::size_t i, float right,
                          DestinationsAction& action) {
  const std::string n = std::to_string(i + 1);
  checkbox("##enabled", &d.enabled);
  probe_item("Enabled " + n);
  ImGui::SameLine();
  const float row_top = ImGui::GetItemRectMin().y;
  const float row_h = ImGui::GetItemRectSize().y;
  const ImVec2 dot(ImGui::GetCursorScreenPos().x, row_top + row_h * 0.5f);
  ImGui::Dummy(ImVec2(10.0f, 10.0f));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(dot.x + 5.0f, dot.y), 5.0f,
                                              to_imu32(Rgb{preset.color[0], preset.color[1], preset.color[2]}));
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
  ImGui::PushFont(font_for(Family::Semi, 15.0f));
  text_field("##name", "", d.name, 180.0f);
  probe_item("Name " + n);
  ImGui::PopFont();

  const float remove_w = plain_button_width("Remove");
  const float check_w = plain_button_width("Check connection");
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - remove_w - gap - check_w), row_top));
  if (action_button("Check connection")) action.check.push_back(i);
  hover_text(check_connection_hover(d.server));
  ImGui::SameLine(0.0f, gap);
  if (action_button("Remove")) action.remove = i;
}

void destination_server_row(Destination& d, const DestinationPreset& preset, std::size_t i, float right,
                            DestinationsAction& action) {
  row_label("Server");
  ImGui::SameLine();
  if (shows_fixed_server(preset, d.server)) {
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(to_imvec4(palette::text), "%s", d.server.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    if (action_button("Change")) action.change_server = i;
    hover_text("Only change this if the platform shows a different address");
    return;
  }
  if (text_field("##server", "rtmp://… or rtmps://…", d.server, std::max(80.0f, right - ImGui::GetCursorScreenPos().x))) {
    // A whole address pasted after the "rtmp://" already there is kept once, also while the field is being edited.
    if (std::string settled = settled_server_address(d.server); settled != d.server) {
      d.server = std::move(settled);
      field_takes_text("##server", d.server);
    }
  }
  probe_item("Server " + std::to_string(i + 1));
}

void stream_key_row(Destination& d, std::size_t i, bool shown, float right, DestinationsAction& action) {
  row_label("Stream key");
  ImGui::SameLine();
  const char* button = shown ? "Hide" : "Show";
  const float button_w = plain_button_width(button);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float field_w = std::max(80.0f, right - ImGui::GetCursorScreenPos().x - gap - button_w);
  text_field("##key", "paste the key here", d.key, field_w, shown ? 0 : ImGuiInputTextFlags_Password);
  probe_item("Stream key " + std::to_string(i + 1));
  ImGui::SameLine(0.0f, gap);
  if (action_button(button)) action.toggle_key = i;
}

void destination_card(Destination& d, std::uint32_t bitrate_kbps, bool key_shown, std::size_t i,
                      const CardCheck& check, float page_right, DestinationsAction& action) {
  const DestinationPreset& preset = destination_preset(d.service);
  const float right = page_right - kCardMargin;
  Card card(kCardStyle);
  destination_name_row(d, preset, i, right, action);
  destination_server_row(d, preset, i, right, action);
  stream_key_row(d, i, key_shown, right, action);
  if (auto problem = card_address_problem(preset, d.server, d.key)) {
    wrapped_label(*problem, Family::Body, 12.5f, palette::red, right);
  }
  wrapped_label(std::string(preset.steps), Family::Body, 12.5f, palette::text, right);
  wrapped_label(std::string(preset.note), Family::Body, 12.0f, palette::muted, right);
  if (check.checking) {
    wrapped_label(kCheckingText, Family::Body, 12.0f, palette::muted, right);
  } else if (check.verdict) {
    const DestinationCheck& v = *check.verdict;
    wrapped_label(verdict_text(v), Family::Body, 12.0f, !v.tested ? palette::muted : v.ok ? palette::green : palette::red,
                  right);
  }
  if (auto warning = bitrate_warning_text(preset, bitrate_kbps)) {
    wrapped_label(*warning, Family::Body, 12.0f, palette::amber, right);
  }
}

// ---- Checks ----

void start_check(App& app, std::size_t i) {
  SetupState& state = app.ui.setup;
  if (i >= state.card_ids.size() || i >= app.settings.destinations.size()) return;
  const std::uint64_t id = state.card_ids[i];
  if (auto it = state.checks.find(id); it != state.checks.end() && it->second.pending()) return;
  app.check_results.erase(i);
  // The address exactly as typed; the check trims it. The key never leaves the page.
  const std::string server = app.settings.destinations[i].server;
  state.checks[id] = app.jobs.run<DestinationCheck>(
      "destination-check", [server] { return check_destination(0, server); },
      [id, server](App& app, JobResult<DestinationCheck> answer) {
        const std::vector<std::uint64_t>& ids = app.ui.setup.card_ids;
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) return;  // the card was removed meanwhile
        const auto index = static_cast<std::size_t>(at - ids.begin());
        DestinationCheck verdict =
            answer.value ? std::move(*answer.value) : DestinationCheck{index, false, "The check failed: " + answer.error};
        verdict.index = index;
        verdict.server = server;
        app.check_results[index] = std::move(verdict);
      },
      10.0);
}

}  // namespace

// ---- Page ----

DestinationsAction destinations_page(std::vector<Destination>& list, std::uint32_t bitrate_kbps,
                                     std::optional<std::size_t> shown_key, const std::vector<std::uint64_t>& ids,
                                     const std::vector<CardCheck>& checks) {
  DestinationsAction action;
  const float page_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  hint_text("Switch on every place you want to go live. Vesperine sends one picture to all of them at the same time.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  caption_label("Add a destination");
  action.add = preset_buttons();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  if (list.empty()) {
    empty_destinations_note(page_right);
  } else {
    for (std::size_t i = 0; i < list.size(); ++i) {
      ImGui::PushID(std::to_string(i < ids.size() ? ids[i] : i).c_str());
      destination_card(list[i], bitrate_kbps, shown_key == i, i, i < checks.size() ? checks[i] : CardCheck{},
                       page_right, action);
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
  }
  const std::size_t ready = collect_live_destinations(list).size();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::string summary = destinations_summary_text(ready, bitrate_kbps);
  hint_text(summary.c_str());
  probe_item(summary);
  if (ready >= 3) {
    hint_text(kRestreamTip);
    probe_item(kRestreamTip);
  }
  return action;
}

// ---- Carrying out ----

void sync_card_ids(SetupState& state, std::size_t count) {
  if (state.card_ids.size() == count) return;
  state.card_ids.clear();
  state.checks.clear();
  for (std::size_t i = 0; i < count; ++i) state.card_ids.push_back(state.next_card_id++);
}

std::vector<CardCheck> card_checks(const App& app) {
  std::vector<CardCheck> out;
  const SetupState& state = app.ui.setup;
  for (std::size_t i = 0; i < state.card_ids.size(); ++i) {
    CardCheck c;
    if (auto it = state.checks.find(state.card_ids[i]); it != state.checks.end()) c.checking = it->second.pending();
    // A verdict is about the address that was checked: once the address is
    // edited, it no longer says anything about the card.
    if (auto it = app.check_results.find(i);
        it != app.check_results.end() && i < app.settings.destinations.size() &&
        trim_unicode(it->second.server) == trim_unicode(app.settings.destinations[i].server)) {
      c.verdict = it->second;
    }
    out.push_back(std::move(c));
  }
  return out;
}

void apply_destinations(App& app, const DestinationsAction& action) {
  std::vector<Destination>& list = app.settings.destinations;
  SetupState& state = app.ui.setup;
  sync_card_ids(state, list.size());
  if (action.change_server && *action.change_server < list.size()) {
    // One trailing space makes the address differ from the default, so the field shows; it is trimmed where used.
    list[*action.change_server].server += ' ';
  }
  if (action.toggle_key) {
    app.shown_key = app.shown_key == action.toggle_key ? std::nullopt : action.toggle_key;
  }
  for (std::size_t i : action.check) start_check(app, i);
  if (action.remove && *action.remove < list.size()) {
    const std::size_t i = *action.remove;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    state.checks.erase(state.card_ids[i]);  // its answer finds no card and is dropped
    state.card_ids.erase(state.card_ids.begin() + static_cast<std::ptrdiff_t>(i));
    app.check_results.clear();
    // The indices after the removed card moved: the key shown in clear must not jump to another card.
    app.shown_key.reset();
    std::erase_if(state.checks, [](const auto& entry) { return !entry.second.pending(); });
  }
  if (action.add) {
    list.push_back(new_destination(list, *action.add));
    state.card_ids.push_back(state.next_card_id++);
  }
}

void destinations_page(App& app) {
  sync_card_ids(app.ui.setup, app.settings.destinations.size());
  const DestinationsAction action = destinations_page(app.settings.destinations, app.settings.bitrate_kbps,
                                                      app.shown_key, app.ui.setup.card_ids, card_checks(app));
  apply_destinations(app, action);
}

}  // namespace vesperine
