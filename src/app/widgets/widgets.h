#pragma once
// The small widgets every view draws with: labels, buttons, chips, dots, meters,
// hover texts and the sizes the layouts measure them by. Each reports its label
// to the test probe (app/widgets/probe.h), so tests click them by label.
//
// A view that draws a raw Dear ImGui widget a test must reach calls
// probe_item(label) right after it.
//
// Labels that start with one of the four emoji the operator sees (🎥 📷 🖥 🗔)
// draw it as an icon: Debian's Dear ImGui has no glyphs beyond 16 bits.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/theme.h"
#include "app/widgets/palette.h"
#include "app/widgets/probe.h"

namespace vesperine {

inline constexpr float kSliderWidth = 170.0f;

// ---- Labels ----
void heading_text(const char* text);
void caption_label(const std::string& text);  // drawn in capital letters
void hint_text(const char* text);
// A hover text for the item drawn last.
void hover_text(const char* text);
inline void hover_text(const std::string& text) { hover_text(text.c_str()); }

// ---- Buttons and chips ----
bool action_button(const char* text);
bool bold_button(const char* text, Rgb fill, Rgb text_colour, ImVec2 min_size);
bool chip_toggle(bool selected, const char* text);
// A selectable chip with a hover text.
bool option_button(bool selected, const char* label, const std::string& hover);
// A plain 13-point button, at least 26 high, in the selection colour while selected.
bool plain_button(const std::string& text, bool selected = false);

// ---- Raw widgets with their label reported ----
bool checkbox(const char* label, bool* value);
bool selectable(const char* label, bool selected, ImVec2 size = ImVec2(0, 0));
bool menu_item(const char* label, bool enabled = true);
// A combo box (ImGui::BeginCombo): `id` is its "##name", `preview` the text of its
// closed face, which is also the label it is reported by. Close with
// ImGui::EndCombo when it returns true; the entries report their own labels.
bool begin_combo(const char* id, const char* preview);
// A one-line text field; `id` is reported as its label. Returns true when edited.
bool text_field(const char* id, const char* hint, std::string& text, float width, ImGuiInputTextFlags flags = 0);
// For a field drawn just before, whose owner changed `text` after the edit: a field
// holding the keyboard keeps its own copy of the text, so it is given the new one,
// caret at the end. A field without the keyboard shows `text` anyway.
void field_takes_text(const char* id, const std::string& text);
// A single-line field the slide step keys reach (a passage, a search): true when
// Enter submitted it. It keeps the keyboard after Enter with its text selected,
// and the arrows step the slides instead of moving its caret; has_keyboard tells
// whether it holds the keyboard now.
bool stepping_text_field(const char* id, const char* hint, std::string& text, float width, bool& has_keyboard);
// A text field with several lines.
bool text_area(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0);

// ---- Marks and meters ----
void status_dot(Rgb colour);
void level_meter(float peak, float width);
// What the level meter paints for a linear peak: the colour and the filled fraction.
struct MeterFill {
  Rgb colour;
  float fraction;
};
MeterFill level_meter_fill(float peak);

// ---- Measuring and placing ----
float text_width(Family family, float size_pt, const std::string& text);
float bold_button_width(const std::string& text, float min_width);
float plain_button_width(const std::string& text);
float plain_button_height();  // what action_button gives a 13-point label
// A thin vertical line as tall as the row, as a separator between groups.
void vertical_separator(float row_top, float row_height);
// Moves the cursor to the right of the previous item, `gap` points away, at the top of the row.
void next_in_row(float gap, float row_top);
// Starts a top-down group of the given height, centred in the row (close with ImGui::EndGroup).
void begin_centred_group(float row_top, float row_height, float group_height);

// ---- Icons for the emoji labels ----
enum class Icon { MovieCamera, Camera, Monitor, Window };
// The icon a label starts with (🎥 📷 🖥 🗔, a variation selector after it
// dropped) and the rest of the label after the space that follows it.
struct IconLabel {
  std::optional<Icon> icon;
  std::string text;
};
IconLabel split_icon_label(std::string_view label);
// Draws an icon in a square of `size` points at `at` (top left).
void draw_icon(ImDrawList* dl, Icon icon, ImVec2 at, float size, ImU32 colour);

}  // namespace vesperine
