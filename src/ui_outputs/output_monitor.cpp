// Sections: ---- Texts ---- | ---- Menu ---- | ---- Monitor ----

#include "ui_outputs/output_monitor.h"

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "ui_outputs/output_windows.h"

namespace vesperine {

// ---- Texts ----

int shown_output(int index, bool mirror) { return mirror || index == 0 ? 0 : 1; }

// The measured width of this text enters room_beside_title, so a longer title pushes the status
// text on to a line of its own sooner.
std::string monitor_title(int index) { return index == 0 ? "In-church screen" : "Live stream & recording"; }

std::string monitor_status_text(int index, bool window_open, const std::string& window_label, bool live) {
  if (index == 0) return window_open ? window_label : "Projector closed \u00b7 right-click to show";
  std::string text = live ? "On air" : "Not live";
  if (window_open) text += " \u00b7 " + window_label;
  return text;
}

namespace {
// A shorter name of the window mode for a narrow monitor.
std::string short_mode_label(const OutputWindowMode& mode, const std::vector<DisplayInfo>& displays) {
  switch (mode.kind) {
    case OutputWindowMode::Kind::Window: return "Window";
    case OutputWindowMode::Kind::Mini: return "Mini window";
    case OutputWindowMode::Kind::Full: return "Full on " + display_short_name(displays, mode.display);
  }
  return "Window";
}
}  // namespace

std::vector<std::string> monitor_status_forms(int index, const std::optional<OutputWindowMode>& mode,
                                              const std::vector<DisplayInfo>& displays, bool live) {
  std::vector<std::string> forms{monitor_status_text(index, mode.has_value(), output_mode_label(mode, displays), live)};
  // Drops a form that is already listed. With the stream's window closed and nothing live, the
  // full text is already "Not live", so adding the bare state changes nothing and one form
  // remains.
  auto add = [&forms](std::string form) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  };
  if (index == 0) {
    if (!mode) {
      add("Projector closed");
    } else {
      add(short_mode_label(*mode, displays));
      // The last resort for a full screen output leaves out the display's name, which can be long.
      if (mode->kind == OutputWindowMode::Kind::Full) add("Full screen");
    }
  } else {
    const std::string state = live ? "On air" : "Not live";
    if (mode) add(state + " \u00b7 " + short_mode_label(*mode, displays));
    add(state);
  }
  return forms;
}

// The break must be showing and also be placed on this output. The place is picked by the
// monitor's own index, not by shown_output.
bool monitor_shows_break(int index, const LiveState& live) {
  return live.brk.show.visible && (index == 0 ? live.brk.place.screen : live.brk.place.stream);
}

std::string black_button_text(bool black) { return black ? "Unblack" : "Black"; }
std::string clean_button_text(bool clean) { return clean ? "Show text & graphics" : "Clear view"; }
std::string clean_menu_text(bool clean) { return clean ? "Show text & graphics" : "Clear view (hide text & graphics)"; }
std::string black_menu_text(bool black) { return black ? "Unblack" : "Fade to black"; }
std::string record_menu_text(bool recording) { return recording ? "\u25A0  Stop recording" : "\u25CF  Start recording"; }
std::string live_menu_text(bool live) { return live ? "End live stream\u2026" : "Go live"; }

// On the stream monitor only an empty slot is filled, so a double click leaves an open mini or
// full screen window as it is. The slot is written directly, and show_output_windows draws the
// window from it.
void double_click_monitor(App& app, int index) {
  if (index == 0) {
    open_projector_output(app);
  } else if (!app.output_windows[1]) {
    app.output_windows[1] = OutputWindowMode{OutputWindowMode::Kind::Window, 0};
  }
}

// ---- Menu ----

namespace {

constexpr const char* kClearViewHover =
    "Hide Bible text, lyrics and graphics so only the camera or background shows. Click again to bring them back. "
    "Shortcut: C";

// The right-click menu of monitor `index`; returns the chosen action.
std::optional<OutputAction> output_controls(const App& app, int index, const OutputLive& shown, bool mirror,
                                            const std::vector<DisplayInfo>& displays) {
  using Kind = OutputAction::Kind;
  // Stays empty unless an entry is clicked in this frame. The menu only reports the choice;
  // output_monitor applies it once its widgets are finished.
  std::optional<OutputAction> chosen;
  // The window slot belongs to this monitor even in mirror mode, while `shown` may then be the
  // state of output 0.
  const std::optional<OutputWindowMode>& mode = app.output_windows[static_cast<std::size_t>(index)];
  ImGui::PushFont(font_for(Family::Heading, 15.0f));
  ImGui::TextColored(to_imvec4(palette::text), "%s", index == 0 ? "In-church screen" : "Live stream");
  ImGui::PopFont();
  ImGui::PushFont(font_for(Family::Body, 11.5f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", output_mode_label(mode, displays).c_str());
  ImGui::PopFont();
  ImGui::Separator();
  output_window_menu(mode, displays, chosen);
  ImGui::Separator();
  if (menu_entry("Clear text", false)) chosen = OutputAction{Kind::ClearText, 0};
  if (menu_entry(clean_menu_text(shown.clean).c_str(), false)) chosen = OutputAction{Kind::ToggleClean, 0};
  if (menu_entry(black_menu_text(shown.black).c_str(), false)) chosen = OutputAction{Kind::ToggleBlack, 0};
  if (menu_entry("\U0001F4F7  Save a picture of this output", false)) chosen = OutputAction{Kind::Snapshot, 0};
  // Recording and the live stream have entries only in the stream's menu. One action kind serves
  // both start and stop; just the label depends on whether a session exists.
  if (index == 1) {
    ImGui::Separator();
    if (menu_entry(record_menu_text(app.recording_session != nullptr).c_str(), false)) {
      chosen = OutputAction{Kind::Record, 0};
    }
    if (menu_entry(live_menu_text(app.live_session != nullptr).c_str(), false)) chosen = OutputAction{Kind::Live, 0};
  }
  if (mirror) {
    ImGui::Separator();
    hint_text("Same picture mode: text and black apply to both outputs.");
  }
  return chosen;
}

// One row of widgets that goes on to a new line when the next one would pass `right_x`.
struct RowPlacer {
  float right_x;
  float spacing = 6.0f;
  bool first = true;
  // Call this right before drawing a widget that is `width` wide, because it measures from the
  // item drawn last. With right_x 300 and the last item ending at 200, a width of 90 stays on the
  // row (200 + 6 + 90 = 296), while 100 reaches 306 and wraps.
  void next(float width) {
    // The first widget skips the test, since the item before it is not part of the row. Without
    // SameLine, ImGui has already moved the cursor to a new line.
    if (!first && ImGui::GetItemRectMax().x + spacing + width <= right_x) ImGui::SameLine(0.0f, spacing);
    first = false;
  }
};

// The parts of a monitor's header whose widths decide where its status text goes.
struct HeaderParts {
  std::vector<std::string> status_forms;  // longest first
  std::vector<std::string> marks;         // "BLACK", then "BREAK": drawn right to left
  // Counts one gap for each mark, so it is 0 without marks; marks 40 and 38 wide give 40 + 8 + 38
  // + 8 = 94.
  float marks_width = 0.0f;
};

// Both the measuring in room_beside_title and the drawing in output_monitor use these spacings. If
// the two differ, the status text is judged to fit where it does not.
constexpr float kTitleToDot = 8.0f, kDotWidth = 10.0f, kDotToText = 6.0f, kMarkGap = 8.0f, kEndGap = 4.0f;
constexpr float kStatusPt = 12.0f;

// Both monitor_status_needs_own_line and output_monitor build their header from here, so the
// layout decision and the drawing work from the same texts and widths.
HeaderParts header_parts(const App& app, int index) {
  const LiveState& live = app.frame.live;
  // In mirror mode both monitors read the black state of output 0; the window mode below still
  // comes from the monitor's own slot.
  const OutputLive& shown = live.outputs[static_cast<std::size_t>(shown_output(index, live.mirror))];
  HeaderParts parts;
  parts.status_forms = monitor_status_forms(index, app.output_windows[static_cast<std::size_t>(index)],
                                            display_list_copy(app), app.live_session != nullptr);
  if (shown.black) parts.marks.push_back("BLACK");
  if (monitor_shows_break(index, live)) parts.marks.push_back("BREAK");
  // The font and size must match those used to draw the marks in output_monitor.
  for (const std::string& m : parts.marks) parts.marks_width += text_width(Family::Bold, 11.0f, m) + kMarkGap;
  return parts;
}

// The 20 is the card's padding of 10 on both sides: a width of 320 leaves 300. The floor of 40
// keeps the picture from vanishing in a very narrow strip.
float inner_width(float width) { return std::max(width - 20.0f, 40.0f); }

// Room for the status text beside the title, after the state dot and before the marks.
float room_beside_title(int index, float inner, const HeaderParts& parts) {
  // With an inner width of 300, a title of 120 and no marks, 300 - 120 - 8 - 10 - 6 - 4 leaves
  // 152. The result can be negative, and then no text fits.
  const float title = text_width(Family::Heading, 16.0f, monitor_title(index));
  return inner - title - kTitleToDot - kDotWidth - kDotToText - parts.marks_width - kEndGap;
}

bool fits(const std::string& text, float room) { return text_width(Family::Body, kStatusPt, text) <= room; }

}  // namespace

// Tests only the full text. A shorter form that would fit beside the title does not prevent the
// extra line; the forms are shortened only when the chosen line is still too narrow.
bool monitor_status_needs_own_line(const App& app, int index, float width) {
  const HeaderParts parts = header_parts(app, index);
  return !fits(parts.status_forms.front(), room_beside_title(index, inner_width(width), parts));
}

// ---- Monitor ----

void output_monitor(App& app, GuiContext&, int index, float width, bool status_below) {
  const LiveState& live = app.frame.live;
  const int shown_index = shown_output(index, live.mirror);
  const OutputLive& shown = live.outputs[static_cast<std::size_t>(shown_index)];
  const std::vector<DisplayInfo> displays = display_list_copy(app);
  const std::optional<OutputWindowMode>& mode = app.output_windows[static_cast<std::size_t>(index)];
  const bool live_on = app.live_session != nullptr;
  const float inner = inner_width(width);
  const HeaderParts parts = header_parts(app, index);
  std::optional<OutputAction> chosen;

  // Both monitors use the same widget and popup names, so the index keeps their ImGui IDs apart.
  // The card's scope ends before the matching PopID.
  ImGui::PushID(index);
  {
    Card card(CardStyle{palette::card, palette::border, 1.0f, 8.0f, ImVec2(10.0f, 10.0f)});
    const float left = ImGui::GetCursorScreenPos().x;
    // Header: title, state dot and text, and the BLACK / BREAK marks at the right end.
    // A narrow monitor gives the text and the marks a line of their own under the
    // title, and shortens the text before it would cut it.
    const float row_top = ImGui::GetCursorScreenPos().y;
    ImGui::PushFont(font_for(Family::Heading, 16.0f));
    ImGui::TextColored(to_imvec4(palette::text), "%s", monitor_title(index).c_str());
    ImGui::PopFont();
    // Has to be read while the title is still the last item; the dot and the status text are
    // centred on this height.
    const float row_h = ImGui::GetItemRectSize().y;
    next_in_row(kTitleToDot, row_top + (row_h - kDotWidth) * 0.5f);
    // Red is kept for a live stream. The screen's dot turns green when its output window is open,
    // and the stream's dot does not depend on its window.
    const Rgb dot = index == 1 ? (live_on ? palette::red : palette::muted) : (mode ? palette::green : palette::muted);
    status_dot(dot);
    next_in_row(kDotToText, row_top);
    ImGui::PushFont(font_for(Family::Body, kStatusPt));
    // The status font is already pushed here, so GetFontSize gives the status size: on its own
    // line the text gets 12 + 2 = 14 points.
    const float line_h = status_below ? ImGui::GetFontSize() + 2.0f : row_h;
    const float line_top = status_below ? row_top + row_h + 2.0f : row_top;
    const float text_x = status_below ? left : ImGui::GetCursorScreenPos().x;
    // Measured from where the text really starts. Beside the title this is the room left over
    // after title and dot; below it, the whole line less the marks and the end gap.
    const float room = left + inner - parts.marks_width - kEndGap - text_x;
    const std::vector<std::string>& forms = parts.status_forms;
    const auto fitting = std::find_if(forms.begin(), forms.end(), [room](const std::string& f) { return fits(f, room); });
    ImGui::SetCursorScreenPos(ImVec2(text_x, line_top + (line_h - ImGui::GetFontSize()) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
    if (fitting != forms.end()) {
      ImGui::TextUnformatted(fitting->c_str());
      probe_item(*fitting);
      if (fitting != forms.begin() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", forms.front().c_str());
    } else {
      // Narrower than the shortest form: cut that, the full text on hover.
      ellipsised_text(forms.back(), std::max(room, 20.0f));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", forms.front().c_str());
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!parts.marks.empty()) {
      // Right to left: BLACK at the end, BREAK to its left.
      float x = left + inner;
      ImGui::PushFont(font_for(Family::Bold, 11.0f));
      // With the right edge at 310 and marks 40 and 38 wide, BLACK starts at 270 and BREAK at 224.
      // Each step also takes kMarkGap, which matches the sum in marks_width.
      for (const std::string& m : parts.marks) {
        x -= text_width(Family::Bold, 11.0f, m);
        ImGui::SetCursorScreenPos(ImVec2(x, line_top + (line_h - ImGui::GetFontSize()) * 0.5f));
        ImGui::TextColored(to_imvec4(palette::amber), "%s", m.c_str());
        probe_item(m);
        x -= kMarkGap;
      }
      ImGui::PopFont();
    }
    // Depends on status_below and not on which form was drawn, so two monitors given the same
    // value keep their pictures level.
    const float header_bottom = status_below ? line_top + line_h : row_top + row_h;
    ImGui::SetCursorScreenPos(ImVec2(left, header_bottom + 6.0f));

    // The picture, 16:9 across the card.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size(inner, inner * 9.0f / 16.0f);
    // Reserves the space and takes the mouse; the picture is then painted over the same rectangle
    // through the draw list, which does not move the layout.
    ImGui::InvisibleButton("picture", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    probe_item(index == 0 ? "screen monitor" : "stream monitor");
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    dl->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, 255), 4.0f);
    // The texture is the monitor's own, also in mirror mode. While it is missing or 0, the black
    // rectangle painted before it stays visible.
    if (const std::optional<std::uint64_t>& tex = app.textures[static_cast<std::size_t>(index)]; tex && *tex != 0) {
      dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*tex)), p0, p1, ImVec2(0, 0),
                          ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    }
    const bool red = index == 1 && live_on;
    dl->AddRect(p0, p1, to_imu32(red ? palette::red : palette::border), 4.0f, 0, red ? 2.0f : 1.0f);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) double_click_monitor(app, index);
    hover_text("Right-click for display, window and mini-window choices");
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("monitor_menu");
    ImGui::SetNextWindowSizeConstraints(ImVec2(250.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("monitor_menu")) {
      chosen = output_controls(app, index, shown, live.mirror, displays);
      ImGui::EndPopup();
    }

    // The quick buttons.
    RowPlacer row{left + inner};
    row.next(plain_button_width("Clear text"));
    if (action_button("Clear text")) chosen = OutputAction{OutputAction::Kind::ClearText, 0};
    hover_text("Esc");
    row.next(plain_button_width("Clear background"));
    // Takes effect at once on the engine instead of going through `chosen`.
    if (action_button("Clear background")) reset_background(*app.engine, app.transition, index);
    // The label changes with the state, so the same string has to be used for measuring and for
    // drawing, or the row would wrap at the wrong place.
    const std::string black = black_button_text(shown.black);
    row.next(plain_button_width(black));
    if (plain_button(black, shown.black)) chosen = OutputAction{OutputAction::Kind::ToggleBlack, 0};
    hover_text("B");
    const std::string clean = clean_button_text(shown.clean);
    row.next(plain_button_width(clean));
    if (plain_button(clean, shown.clean)) chosen = OutputAction{OutputAction::Kind::ToggleClean, 0};
    hover_text(kClearViewHover);
    // The card keeps its full width even when the rows are short.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ImGui::Dummy(ImVec2(inner, 0.0f));
  }
  ImGui::PopID();
  // Applied after the card and the ID scope are closed, so the state does not change halfway
  // through drawing. At most one action runs per frame, and a later button overrides an earlier
  // choice.
  if (chosen) apply_output_action(app, index, *chosen);
}

void monitors_row(App& app, GuiContext& gui, float strip_width) {
  constexpr float kMonitorGap = 12.0f;
  // A strip of 812 gives (812 - 12) / 2 = 400 for each monitor. Below 132 the floor of 60 holds
  // and the pair becomes wider than the strip.
  const float w = std::max((strip_width - kMonitorGap) * 0.5f, 60.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float bottom = start.y;
  // Decided for both before either is drawn, since the first card could not be moved once the
  // second turned out to need the extra line.
  const bool status_below = monitor_status_needs_own_line(app, 0, w) || monitor_status_needs_own_line(app, 1, w);
  for (int i = 0; i < 2; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(start.x + static_cast<float>(i) * (w + kMonitorGap), start.y));
    // The group makes the whole card one item, so GetItemRectMax below gives the card's bottom
    // edge.
    ImGui::BeginGroup();
    output_monitor(app, gui, i, w, status_below);
    ImGui::EndGroup();
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(strip_width, 0.0f));
}

}  // namespace vesperine
