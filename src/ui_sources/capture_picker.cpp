// The capture picker: its listing job, its window, and what a pick does.
//
// Sections: ---- Listing ---- | ---- Filter ---- | ---- Window ---- | ---- Pick ----

#include "ui_sources/capture_picker.h"

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/probe.h"
#include "app/widgets/widgets.h"
#include "text/unicode.h"

namespace vesperine {

// ---- Listing ----

void start_screen_capture(App& app) {
  // While the search for FFmpeg is still running, the press is dropped without a word, so the
  // error toast is kept for a search that has ended with nothing found.
  if (!app.ffmpeg) {
    if (still_looking_for_ffmpeg(app)) return;
    push_toast(app, "Screen capture needs FFmpeg. Open Stream setup to add it.", true);
    return;
  }
  // "Refresh" comes through here as well, so it empties the search field too.
  app.capture_search.clear();
  app.capture_picker_open = true;
  // Returning before the two clears keeps the list and note as they are, and no second job is
  // started.
  if (app.ui.sources.capture_listing.pending()) return;  // the running listing answers
  app.capture_choices.clear();
  app.capture_note.clear();
  // The job captures its own copy of the function instead of the app, because it runs off the UI
  // thread. An unset function yields an empty result, which the window shows as "No screens
  // found." and "No windows found." rather than as an error.
  auto lister = app.list_capture_choices;
  app.ui.sources.capture_listing = app.jobs.run<CaptureChoices>(
      "capture-list", [lister] { return lister ? lister() : CaptureChoices{}; },
      [](App& a, JobResult<CaptureChoices> answer) {
        if (answer.ok()) {
          a.capture_choices = std::move(answer.value->choices);
          a.capture_note = std::move(answer.value->note);
          return;
        }
        // The failure is told twice: the note stays in the window beside "Refresh", and the toast
        // is pushed whether or not the picker is still open.
        a.capture_choices.clear();
        a.capture_note = "Couldn't list the screens and windows (" + answer.error + "). Press Refresh to try again.";
        push_toast(a, "Couldn't list the screens and windows (" + answer.error + ").", true);
      },
      app.ui.sources.capture_list_timeout_s);
}

void open_capture_picker(App& app) { start_screen_capture(app); }

// ---- Filter ----

std::string lower_case(std::string_view text) { return to_lower_full(text); }

// The query must already be lower case, because the label alone is lowered here: "zoom" finds
// "Zoom Meeting", while "Zoom" would find nothing. An empty query accepts every choice of the
// kind.
bool matches_kind_and_query(const CaptureChoice& choice, std::uint8_t kind, std::string_view query) {
  if (choice.kind != kind) return false;
  return query.empty() || lower_case(choice.label).find(query) != std::string::npos;
}

// ---- Window ----

namespace {

// One clickable row card; true when clicked anywhere on it.
bool capture_choice_row(const CaptureChoice& choice, std::size_t index) {
  // At least 1 point wide, since ImGui asserts on an invisible button of zero size.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImFont* label_font = font_for(Family::Body, 13.5f);
  ImFont* detail_font = font_for(Family::Body, 11.5f);
  // Comes to 44 points: padding, the 13.5 label, a gap of 3, the 11.5 detail, padding and 4 more.
  // The text positions below repeat these numbers, so change them together.
  const float height = 6.0f + 13.5f + 3.0f + 11.5f + 6.0f + 4.0f;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  // The rows share the name "##choice", so the index tells them apart even when two windows have
  // the same label. It is the place in the unfiltered list, so a row keeps its ID while the query
  // changes.
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("##choice", ImVec2(width, height));
  probe_item(choice.label);
  ImGui::PopID();
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, to_imu32(ImGui::IsItemHovered() ? palette::selected_card : palette::card), 10.0f);
  dl->AddRect(min, max, to_imu32(palette::border), 10.0f, 0, 1.0f);
  // Long texts are cut 10 points before the right edge. The final true intersects this with the
  // clip already in force, so a row scrolled half out of view doesn't paint over the search field.
  dl->PushClipRect(min, ImVec2(max.x - 10.0f, max.y), true);
  const ImVec2 at(min.x + 10.0f, min.y + 6.0f);
  draw_icon(dl, choice.kind == 0 ? Icon::Monitor : Icon::Window, at, 13.5f, to_imu32(palette::text));
  dl->AddText(label_font, 13.5f, ImVec2(at.x + 13.5f + 5.0f, at.y), to_imu32(palette::text), choice.label.c_str());
  dl->AddText(detail_font, 11.5f, ImVec2(at.x, at.y + 13.5f + 3.0f), to_imu32(palette::muted), choice.detail.c_str());
  dl->PopClipRect();
  return clicked;
}

void capture_picker(const std::vector<CaptureChoice>& choices, const std::string& query,
                    std::optional<CaptureChoice>& pick) {
  struct List {
    std::uint8_t kind;
    const char* title;
    const char* empty;
  };
  constexpr List kLists[] = {{0, "Whole screens", "No screens found."}, {1, "Single windows", "No windows found."}};
  for (const List& list : kLists) {
    ImGui::Dummy(ImVec2(0, 4));
    caption_label(list.title);
    // Stays false both when nothing was listed and when the query hides everything, so the two
    // cases show the same text.
    bool any = false;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (!matches_kind_and_query(choices[i], list.kind, query)) continue;
      any = true;
      // A copy, not a reference: a refresh applied with this action clears the list before the
      // pick is used.
      if (capture_choice_row(choices[i], i)) pick = choices[i];
    }
    if (!any) {
      hint_text(list.empty);
      probe_item(list.empty);
    }
  }
}

}  // namespace

void capture_picker_window(App& app, GuiContext&) {
  // Closing stops the drawing but not a running listing, whose answer is still stored.
  if (!app.capture_picker_open) return;
  bool open = true;
  CapturePickerAction action;
  if (begin_window("Choose what to capture", Family::Heading, 19.0f, &open, ImVec2(520, 520), 420.0f, 760.0f)) {
    // 1. Search row: the field fills what the Refresh button leaves.
    const float refresh_width = plain_button_width("Refresh");
    const float field_width =
        std::max(ImGui::GetContentRegionAvail().x - refresh_width - ImGui::GetStyle().ItemSpacing.x, 40.0f);
    text_field("##capture_search", "Search by app or window name", app.capture_search, field_width);
    probe_item("capture_search");
    ImGui::SameLine();
    if (action_button("Refresh")) action.refresh = true;
    if (app.ui.sources.capture_listing.pending()) {
      hint_text("Looking…");
      probe_item("Looking…");
    } else {
      // 2.
      if (!app.capture_note.empty()) hint_text(app.capture_note.c_str());
      // 3.
      const std::string query = lower_case(app.capture_search);
      // The rows scroll in a child area of their own, so the search row stays in place.
      ImGui::BeginChild("capture", ImVec2(0, 0));
      capture_picker(app.capture_choices, query, action.pick);
      ImGui::EndChild();
    }
  }
  // ImGui wants End after every Begin, even when the window is collapsed, so this stands outside
  // the if.
  ImGui::End();
  action.closed = !open;
  // Applied after drawing, because a refresh clears the search text and the choices the rows were
  // drawn from.
  apply_capture_picker(app, action);
}

// ---- Pick ----

void apply_capture_picker(App& app, const CapturePickerAction& action) {
  // The refresh goes first because it sets the picker open; a pick or a close in the same action
  // then still shuts it.
  if (action.refresh) start_screen_capture(app);
  if (action.pick) {
    const SourceChoice entry{action.pick->id, action.pick->label, 1};
    auto has = [&](const std::vector<SourceChoice>& list) {
      return std::any_of(list.begin(), list.end(), [&](const SourceChoice& c) { return c.id == entry.id; });
    };
    // Each list is checked by id on its own, so picking the same screen twice adds no duplicate,
    // and a source missing from just one list is put back there.
    if (!has(app.added_sources)) app.added_sources.push_back(entry);
    if (!has(app.strip_sources)) app.strip_sources.push_back(entry);
    app.selected_source = Background::camera(entry.id);
    app.sources_view_open = true;
    app.capture_picker_open = false;
  }
  if (action.closed) app.capture_picker_open = false;
}

}  // namespace vesperine
