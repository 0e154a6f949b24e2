// Sections: ---- Labels ---- | ---- Buttons ---- | ---- Raw widgets ---- | ---- Marks and meters ----
//           ---- Measuring and placing ---- | ---- Icons ----

#include "app/widgets/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/widgets/layout.h"
#include "app/redraw.h"
#include "text/upper_case.h"

namespace vesperine {

namespace {

// Used both when a label is measured and when it is drawn; the two must agree or the text would
// sit off centre.
constexpr float kIconGap = 6.0f;

// The size of a label as a button shows it: an icon takes a square of the font's height.
ImVec2 label_size(const IconLabel& parts) {
  // The last argument leaves out a "##" suffix, which ImGui doesn't show on a button either.
  ImVec2 size = ImGui::CalcTextSize(parts.text.c_str(), nullptr, true);
  if (parts.icon) {
    // At a font height of 13, a 40-wide text with an icon measures 13 + 6 + 40 = 59. An icon alone
    // measures 13, without the gap.
    size.x += ImGui::GetFontSize() + (parts.text.empty() ? 0.0f : kIconGap);
    size.y = std::max(size.y, ImGui::GetFontSize());
  }
  return size;
}

// ImGui::Button, with the icon of an emoji label drawn in front of its text.
bool labelled_button(const char* text, ImVec2 size) {
  const IconLabel parts = split_icon_label(text);
  // Without an icon ImGui does the sizing and drawing, and a zero in size means fit the label.
  if (!parts.icon) {
    const bool clicked = ImGui::Button(text, size);
    probe_item(text);
    return clicked;
  }
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 label = label_size(parts);
  // The size is worked out here because the real button has only a hidden label, from which ImGui
  // would allow for padding alone. A zero in size ends up as the label plus its padding.
  const ImVec2 full(std::max(size.x, label.x + 2 * pad.x), std::max(size.y, label.y + 2 * pad.y));
  // All icon buttons share the hidden label, so the full text, emoji included, is what tells them
  // apart.
  ImGui::PushID(text);
  const bool clicked = ImGui::Button("##icon_button", full);
  ImGui::PopID();
  const ImVec2 min = ImGui::GetItemRectMin();
  const float x = min.x + (full.x - label.x) * 0.5f;
  const float y = min.y + (full.y - label.y) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Taken from the current style, so a text colour pushed by FilledButtonStyle and the fading of a
  // disabled block reach the icon as well.
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const float icon = ImGui::GetFontSize();
  draw_icon(dl, *parts.icon, ImVec2(x, y + (label.y - icon) * 0.5f), icon, colour);
  dl->AddText(ImVec2(x + icon + kIconGap, y + (label.y - ImGui::GetFontSize()) * 0.5f), colour, parts.text.c_str());
  // Still refers to the button, because the icon and text were painted without adding an item. The
  // test probe gets the label with its emoji.
  probe_item(text);
  return clicked;
}

// A button's font, rounding and fill (lighter when hovered or held) for its scope.
class FilledButtonStyle {
 public:
  // Label sizes must be measured after this object exists, since it pushes the font they depend
  // on.
  FilledButtonStyle(Family family, float size_pt, float rounding, Rgb fill, Rgb text) {
    ImGui::PushFont(font_for(family, size_pt));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(fill, 0.88f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(fill, 0.75f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(text));
  }
  // The counts must match the pushes in the constructor. In a return statement that draws the
  // button, this runs after the drawing, so the style still applies there.
  ~FilledButtonStyle() {
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  // A copy would pop the same styles a second time and unbalance ImGui's stacks.
  FilledButtonStyle(const FilledButtonStyle&) = delete;
  FilledButtonStyle& operator=(const FilledButtonStyle&) = delete;
};

}  // namespace

// ---- Labels ----

void heading_text(const char* text) {
  ImGui::PushFont(font_for(Family::Heading, 19.0f));
  // Passed through "%s" so that a percent sign in the text isn't read as a format.
  ImGui::TextColored(to_imvec4(palette::text), "%s", text);
  ImGui::PopFont();
}

void caption_label(const std::string& text) {
  const std::string upper = to_upper_text(text);
  ImGui::PushFont(font_for(Family::Semi, 11.5f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", upper.c_str());
  ImGui::PopFont();
}

void hint_text(const char* text) {
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// ---- Buttons ----

bool action_button(const char* text) {
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  // Depends on the pushed font, because the frame height is the font size plus padding.
  // plain_button_height repeats this sum and must change with it.
  const float h = std::max(26.0f, ImGui::GetFrameHeight());
  const bool clicked = labelled_button(text, ImVec2(0.0f, h));
  ImGui::PopFont();
  return clicked;
}

bool bold_button(const char* text, Rgb fill, Rgb text_colour, ImVec2 min_size) {
  const FilledButtonStyle style(Family::Bold, 14.5f, 8.0f, fill, text_colour);
  const ImVec2 label = label_size(split_icon_label(text));
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // With a padding of 8, a 90-wide label needs 106, so a minimum of 120 wins; a 130-wide label
  // gives 146.
  const ImVec2 size(std::max(min_size.x, label.x + 2 * pad.x), std::max(min_size.y, label.y + 2 * pad.y));
  return labelled_button(text, size);
}

bool chip_toggle(bool selected, const char* text) {
  const Rgb fill = selected ? palette::amber : palette::chip_fill;
  const Rgb fg = selected ? palette::chip_dark_text : palette::chip_light_text;
  const FilledButtonStyle style(Family::Semi, 12.5f, 14.0f, fill, fg);
  const ImVec2 label = label_size(split_icon_label(text));
  // The height leaves 4 points above and below the label but is at least 24: a 13-high label gives
  // 24, a 20-high one 28.
  return labelled_button(text,
                         ImVec2(label.x + 2 * ImGui::GetStyle().FramePadding.x, std::max(24.0f, label.y + 8.0f)));
}

bool option_button(bool selected, const char* label, const std::string& hover) {
  const bool clicked = chip_toggle(selected, label);
  hover_text(hover);
  return clicked;
}

bool plain_button(const std::string& text, bool selected) {
  // The held colour isn't replaced, so a selected button shows the ordinary one while it is
  // pressed.
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(palette::selection));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(palette::selection, 0.88f));
  }
  const bool clicked = action_button(text.c_str());
  // Tests the same by-value parameter as the pushes, so the stack stays balanced whatever the
  // click does later.
  if (selected) ImGui::PopStyleColor(2);
  return clicked;
}

// ---- Raw widgets ----

bool checkbox(const char* label, bool* value) {
  const bool changed = ImGui::Checkbox(label, value);
  probe_item(label);
  return changed;
}

bool selectable(const char* label, bool selected, ImVec2 size) {
  const bool clicked = ImGui::Selectable(label, selected, 0, size);
  probe_item(label);
  return clicked;
}

bool menu_item(const char* label, bool enabled) {
  const bool clicked = ImGui::MenuItem(label, nullptr, false, enabled);
  probe_item(label);
  return clicked;
}

bool begin_combo(const char* id, const char* preview) {
  // Reported before it is drawn: once its list is open, the last item is the pop-up window.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Rebuilds the box of the closed combo from the item width and frame height. CalcItemWidth only
  // reads a width set for the next item, so BeginCombo still gets it.
  probe_rect(preview, min, ImVec2(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight()));
  return ImGui::BeginCombo(id, preview);
}

bool text_field(const char* id, const char* hint, std::string& text, float width, ImGuiInputTextFlags flags) {
  ImGui::SetNextItemWidth(width);
  // The flags decide what true means: with EnterReturnsTrue it reports Enter instead of an edit,
  // which stepping_text_field relies on.
  const bool changed = ImGui::InputTextWithHint(id, hint, &text, flags);
  probe_item(id);
  return changed;
}

void field_takes_text(const char* id, const std::string& text) {
  // The ID depends on the current window and ID scope, so this must be called in the same scope as
  // the field itself.
  const ImGuiID item = ImGui::GetID(id);
  if (ImGui::GetActiveID() != item) return;
  ImGuiInputTextState* state = ImGui::GetInputTextState(item);
  if (state == nullptr) return;
  // As the widget takes a text a callback rewrote: both copies, lengths in both encodings.
  state->TextW.resize(static_cast<int>(text.size()) + 1);
  // The byte count plus one is always enough room, as no character takes less than one UTF-8 byte.
  // "é1" is 3 bytes, so 4 places are set aside, and the length becomes 2.
  state->CurLenW = ImTextStrFromUtf8(state->TextW.Data, state->TextW.Size, text.c_str(), nullptr);
  state->TextA.resize(static_cast<int>(text.size()) + 1);
  // The extra byte copies the terminating zero.
  std::memcpy(state->TextA.Data, text.c_str(), text.size() + 1);
  state->CurLenA = static_cast<int>(text.size());
  // Marks the UTF-8 copy as current, so the widget uses it instead of treating it as out of date.
  state->TextAIsValid = true;
  // Caret and selection count wide characters, not bytes. Setting all three to the same place also
  // clears the selection.
  state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = state->CurLenW;
  state->CursorFollow = true;
  state->CursorAnimReset();
}

bool stepping_text_field(const char* id, const char* hint, std::string& text, float width, bool& has_keyboard) {
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiID item = ImGui::GetID(id);
  // The arrows step the slides while this field has the keyboard, so they do not
  // move its caret as well: a caret moved off the selection would make the next
  // reference land after the old one instead of replacing it.
  const bool active = ImGui::GetActiveID() == item;
  const int arrows[2] = {io.KeyMap[ImGuiKey_LeftArrow], io.KeyMap[ImGuiKey_RightArrow]};
  float held_s[2] = {0.0f, 0.0f};
  for (int i = 0; i < 2 && active; ++i) {
    // A negative index means the arrow isn't mapped to a key, and it can't be used to index the
    // durations.
    if (arrows[i] < 0) continue;
    held_s[i] = io.KeysDownDuration[arrows[i]];
    io.KeysDownDuration[arrows[i]] = -1.0f;  // reads as neither pressed nor repeating
  }
  const bool enter = text_field(id, hint, text, width, ImGuiInputTextFlags_EnterReturnsTrue);
  // Puts the real durations back for whatever reads the arrows later in the frame. It uses the
  // active flag taken before the field ran, so they are restored even if the field has just lost
  // the keyboard.
  for (int i = 0; i < 2 && active; ++i) {
    if (arrows[i] >= 0) io.KeysDownDuration[arrows[i]] = held_s[i];
  }
  if (enter) {
    // Enter submits and keeps the keyboard here, the text selected: the next
    // reference is typed straight over it, and never reaches the slide keys.
    ImGui::SetActiveID(item, ImGui::GetCurrentWindow());
    // SetActiveID comes first because ImGui lets go of a one-line field on Enter. The state is
    // checked since GetInputTextState can return null.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(item)) {
      state->SelectAll();
      state->InitialTextA.resize(static_cast<int>(text.size()) + 1);  // Escape goes back to what was submitted
      std::memcpy(state->InitialTextA.Data, text.c_str(), text.size() + 1);
    }
  }
  // Asked after the keyboard was taken back, so it is still true in the frame where Enter submits.
  has_keyboard = ImGui::IsItemActive();
  return enter;
}

bool text_area(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags) {
  const bool changed = ImGui::InputTextMultiline(id, &text, size, flags);
  probe_item(id);
  return changed;
}

// ---- Marks and meters ----

void status_dot(Rgb colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(10.0f, 10.0f));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5.0f, p.y + 5.0f), 4.5f, to_imu32(colour));
}

MeterFill level_meter_fill(float peak) {
  // NaN fails the comparison and reads as silence.
  const float db = peak > 0.0001f ? 20.0f * std::log10(peak) : -60.0f;
  // A peak of 0.8 is about -1.9 dB and red, 0.5 is about -6 dB and amber, 0.1 is -20 dB and green.
  const Rgb colour = db > -3.0f ? palette::red : db > -12.0f ? palette::amber : palette::green;
  // Maps -60 to 0 dB onto 0 to 1, so 0.5 fills about 0.9. Peaks between 0.0001 and 0.001 lie below
  // -60 dB and clamp to an empty bar; peaks above 1 clamp to a full one.
  return {colour, std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f)};
}

void level_meter(float peak, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 8.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A live area: a moving meter is rendered again on its own.
  begin_live_area(dl, p, ImVec2(p.x + width, p.y + 8.0f));
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + 8.0f), to_imu32(palette::meter_track), 4.0f);
  const MeterFill fill = level_meter_fill(peak);
  if (fill.fraction > 0.0f) {
    dl->AddRectFilled(p, ImVec2(p.x + fill.fraction * width, p.y + 8.0f), to_imu32(fill.colour), 4.0f);
  }
  end_live_area(dl);
}

// ---- Measuring and placing ----

float text_width(Family family, float size_pt, const std::string& text) {
  ImGui::PushFont(font_for(family, size_pt));
  // Goes through label_size so that an emoji counts as the square icon the buttons draw, not as a
  // glyph.
  const float w = label_size(split_icon_label(text)).x;
  ImGui::PopFont();
  return w;
}

float bold_button_width(const std::string& text, float min_width) {
  // Font and size must match bold_button, or a layout would reserve a different width from the one
  // drawn.
  return std::max(min_width, text_width(Family::Bold, 14.5f, text) + 2 * ImGui::GetStyle().FramePadding.x);
}

float plain_button_width(const std::string& text) {
  // Follows action_button, which sets the font and size that plain_button draws with.
  return text_width(Family::Body, 13.0f, text) + 2 * ImGui::GetStyle().FramePadding.x;
}

float plain_button_height() {
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  const float h = std::max(26.0f, ImGui::GetFrameHeight());
  ImGui::PopFont();
  return h;
}

void vertical_separator(float row_top, float row_height) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(1.0f, 1.0f));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, row_top + 6.0f), ImVec2(p.x, row_top + row_height - 6.0f),
                                      to_imu32(palette::border));
}

void next_in_row(float gap, float row_top) {
  ImGui::SameLine(0.0f, gap);
  // SameLine returns to the previous item's line, which may lie lower if that item was centred;
  // only the x is kept.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
}

void begin_centred_group(float row_top, float row_height, float group_height) {
  // A 30-high group in a 54-high row starts 12 points down. A group taller than the row starts at
  // its top and runs over the bottom edge.
  const float y = row_top + std::max(0.0f, (row_height - group_height) * 0.5f);
  begin_group_at(ImVec2(ImGui::GetCursorScreenPos().x, y));
}

// ---- Icons ----

IconLabel split_icon_label(std::string_view label) {
  static constexpr std::array<std::pair<std::string_view, Icon>, 4> kIcons{{
      {"\xF0\x9F\x8E\xA5", Icon::MovieCamera},  // 🎥
      {"\xF0\x9F\x93\xB7", Icon::Camera},       // 📷
      {"\xF0\x9F\x96\xA5", Icon::Monitor},      // 🖥
      {"\xF0\x9F\x97\x94", Icon::Window},       // 🗔
  }};
  for (const auto& [emoji, icon] : kIcons) {
    if (!label.starts_with(emoji)) continue;
    // Only a view into the caller's label; the returned string is a copy, so the result can
    // outlive the label.
    std::string_view rest = label.substr(emoji.size());
    if (rest.starts_with("\xEF\xB8\x8F")) rest.remove_prefix(3);  // U+FE0F would draw as "?"
    // Drops one space at most, so "🎥 Film" gives the camera and "Film", while further spaces stay
    // in the text.
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    return {icon, std::string(rest)};
  }
  // A label without a known emoji comes back whole, which sends labelled_button down its plain
  // path.
  return {std::nullopt, std::string(label)};
}

void draw_icon(ImDrawList* dl, Icon icon, ImVec2 at, float size, ImU32 colour) {
  const float s = size;
  // Turns fractions of the icon's square into screen points: at size 20, p(0.5, 0.25) is 10 right
  // of and 5 below the top left corner.
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  switch (icon) {
    case Icon::MovieCamera:
      // Two reels on a body with a lens cone to the right.
      dl->AddCircleFilled(p(0.25f, 0.25f), 0.16f * s, colour, 12);
      dl->AddCircleFilled(p(0.55f, 0.25f), 0.16f * s, colour, 12);
      dl->AddRectFilled(p(0.08f, 0.42f), p(0.70f, 0.86f), colour, 0.06f * s);
      dl->AddTriangleFilled(p(0.70f, 0.64f), p(0.96f, 0.44f), p(0.96f, 0.84f), colour);
      break;
    case Icon::Camera: {
      // A body with a bump on top and a lens cut out of it.
      dl->AddRectFilled(p(0.30f, 0.18f), p(0.62f, 0.32f), colour, 0.04f * s);
      dl->AddRectFilled(p(0.04f, 0.28f), p(0.96f, 0.86f), colour, 0.12f * s);
      // Translucent black instead of the icon's colour, because a ring in the same colour would
      // vanish against the filled body.
      dl->AddCircle(p(0.50f, 0.57f), 0.19f * s, IM_COL32(0, 0, 0, 200), 16, 0.09f * s);
      break;
    }
    case Icon::Monitor:
      // A screen outline on a stand.
      dl->AddRect(p(0.04f, 0.10f), p(0.96f, 0.70f), colour, 0.06f * s, 0, std::max(1.0f, 0.10f * s));
      dl->AddRectFilled(p(0.44f, 0.70f), p(0.56f, 0.84f), colour);
      dl->AddRectFilled(p(0.26f, 0.84f), p(0.74f, 0.94f), colour, 0.03f * s);
      break;
    case Icon::Window:
      // A window frame with a filled title bar.
      dl->AddRect(p(0.06f, 0.12f), p(0.94f, 0.90f), colour, 0.06f * s, 0, std::max(1.0f, 0.09f * s));
      dl->AddRectFilled(p(0.06f, 0.12f), p(0.94f, 0.32f), colour, 0.06f * s);
      break;
  }
}

}  // namespace vesperine
