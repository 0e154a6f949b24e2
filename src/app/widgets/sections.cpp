// Sections: ---- Open sections ---- | ---- Cards ---- | ---- Header ---- | ---- Shared pieces ----

#include "app/widgets/sections.h"

#include <imgui.h>

#include <algorithm>

#include "app/theme.h"
#include "app/widgets/widgets.h"
#include "model/text_util.h"

namespace vesperine {

namespace {
constexpr Rgb kHiddenDot{70, 74, 88};
constexpr float kControlRoom = 96.0f;
constexpr float kMinLeftGroup = 80.0f;
}  // namespace

// ---- Open sections ----

bool section_open(const OpenSections& open, RightTab tab, const std::string& title) {
  // The tab is part of the key, so equal titles in two tabs open and close separately.
  return open.count({tab, title}) != 0;
}

void add_section_key(OpenSections& open, RightTab tab, const std::string& title) {
  auto key = std::make_pair(tab, title);
  // erase returns how many keys it removed; 0 means the section was closed, so the key goes in.
  if (!open.erase(key)) open.insert(std::move(key));
}

// ---- Cards ----

namespace {
CardStyle section_card_style() {
  CardStyle s;
  s.fill = palette::card;
  s.border = palette::border;
  s.border_width = 1.0f;
  s.rounding = 10.0f;
  s.margin = ImVec2(kCardMargin, kCardMargin);
  return s;
}
}  // namespace

// inner_width_ is declared before card_, so it is measured before the card moves the cursor in by
// its margin. A column 300 wide gives 280.
SectionCard::SectionCard()
    : inner_width_(std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * kCardMargin)), card_(section_card_style()) {
  // The card claims the column's whole width whatever its content, and wrapped
  // text stays inside it.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width_);
  ImGui::Dummy(ImVec2(inner_width_, 0.0f));
}

// This body runs before card_ is destroyed, so the wrap position is popped while the card's group
// is still open.
SectionCard::~SectionCard() { ImGui::PopTextWrapPos(); }

// The content region reaches to the column's edge, not the card's, hence the margin taken off
// here.
float card_avail() { return std::max(1.0f, ImGui::GetContentRegionAvail().x - kCardMargin); }

// ---- Header ----

bool section_header(bool open, const std::string& title, std::optional<Rgb> dot, const std::string& status,
                    const HeaderControl& control) {
  // Every header uses the same "##header" button id; the title pushed here tells the sections
  // apart, so titles must differ within a window.
  ImGui::PushID(title.c_str());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float avail = card_avail();
  // With 300 available the left group gets 204 and 96 stay free for the control. With 150 the
  // minimum of 80 wins and less than 96 is left.
  const float left_w = std::max(kMinLeftGroup, avail - kControlRoom);

  // Left group: arrow, dot and title, then the status line while closed.
  ImGui::BeginGroup();
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", open ? "\xE2\x96\xBE" : "\xE2\x96\xB8");
  ImGui::PopFont();
  ImGui::SameLine();
  if (dot) {
    const float y = ImGui::GetCursorScreenPos().y;
    // Only the dot is lowered by 4; the saved y is put back afterwards so that the title keeps its
    // line.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y + 4.0f));
    status_dot(*dot);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
  }
  ImGui::PushFont(font_for(Family::Heading, 16.0f));
  ImGui::TextColored(to_imvec4(palette::text), "%s", title.c_str());
  ImGui::PopFont();
  if (!open && !status.empty()) {
    ImGui::PushFont(font_for(Family::Body, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
    // Cut by measured width, so the 12-point font has to be pushed before this call.
    ellipsised_text(status, left_w);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::EndGroup();
  // Read straight after EndGroup, while the group is still ImGui's last item.
  const ImVec2 left_max = ImGui::GetItemRectMax();
  const float row_h = std::max(left_max.y - start.y, control.height);

  // The whole left group is the click target.
  ImGui::SetCursorScreenPos(start);
  // Laid over text already drawn, it takes the clicks for the full left_w, not just for the words.
  // The height is kept at 1 or more because ImGui asserts on a zero-sized button.
  const bool clicked = ImGui::InvisibleButton("##header", ImVec2(left_w, std::max(1.0f, left_max.y - start.y)));
  probe_item(title);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", open ? "Click to close" : "Click to open");
  }

  // Right group: the section's control at the right end, centred on the row.
  if (control.draw) {
    // The declared width places the control: 64 wide in 300 available starts at 236, clear of the
    // click target ending at 204.
    const float x = start.x + avail - control.width;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + std::max(0.0f, (row_h - control.height) * 0.5f)));
    control.draw();
  }
  // Goes back to the left edge below the taller of the two groups, wherever the control's drawing
  // left the cursor.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_h));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::PopID();
  return clicked;
}

bool show_hide_pill(bool shown) {
  const Rgb fill = shown ? palette::green : palette::selected_card;
  const Rgb text = shown ? palette::ink : palette::text;
  ImGui::PushFont(font_for(Family::Bold, 12.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imvec4(fill, 0.88f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imvec4(fill, 0.75f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(text));
  // The label names what a click will do, not the present state.
  const char* label = shown ? "HIDE" : "SHOW";
  // Measured after the bold font is pushed, so the width suits the text as drawn; 64 is the least.
  const float w = std::max(64.0f, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
  const bool clicked = ImGui::Button(label, ImVec2(w, 26.0f));
  probe_item(label);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  return clicked;
}

HeaderControl show_hide_control(bool shown, bool& clicked) {
  // The lambda keeps a reference to clicked, so the caller's variable must outlive the returned
  // control. The pill is called first in the "or", so it is drawn even if clicked is already true,
  // and an earlier true is kept.
  return {64.0f, 26.0f, [shown, &clicked] { clicked = show_hide_pill(shown) || clicked; }};
}

Rgb graphic_status_colour(bool visible) { return visible ? palette::green : kHiddenDot; }

// ---- Shared pieces ----

void small_grey_text(const std::string& text) {
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", text.c_str());
  probe_item(text);
  ImGui::PopFont();
}

// The chips write straight into the caller's flags, and both may end up off.
void show_on_row(Where& where) {
  ImGui::AlignTextToFramePadding();
  small_grey_text("Show on");
  ImGui::SameLine();
  if (chip_toggle(where.screen, "Screen")) where.screen = !where.screen;
  hover_text("Show on the in-church screen");
  ImGui::SameLine();
  if (chip_toggle(where.stream, "Stream")) where.stream = !where.stream;
  hover_text("Show on the live stream and recording");
}

// Blank lines are passed over until one has text left after trimming; a text with none gives an
// empty string.
std::string ellipsize(std::string_view text, std::size_t max_chars) {
  std::string_view line;
  bool found = false;
  while (!found) {
    const std::size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    piece = trim_unicode(piece);
    if (!piece.empty()) {
      line = piece;
      found = true;
    }
    // The last line has no newline after it, so the search ends here whether or not it had text.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (!found) return {};
  // Count Unicode scalar values: every byte that does not continue a sequence.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
      // The cut waits for a character beyond the limit: with max_chars 3, "abc" comes back whole
      // and "abcd" becomes "abc…". Cutting at a character's first byte keeps UTF-8 sequences in
      // one piece.
      if (chars == max_chars) return std::string(line.substr(0, i)) + "\xE2\x80\xA6";
      ++chars;
    }
  }
  return std::string(line);
}

}  // namespace vesperine
