// The centre strip below the two output monitors (which the main window puts
// above it), top to bottom: the tab row with the "Clicks go to" chips, the
// "Slides show as" chips, then the slides grid (or its empty hint) or the
// Cameras & screens view.
//
// Sections: ---- Texts ---- | ---- Rows ---- | ---- Strip ----

#include "ui_sources/sources_strip.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "ui_sources/slides_grid.h"
#include "ui_sources/sources_view.h"

namespace vesperine {

// ---- Texts ----

std::string slides_tab_text(const std::string& title) {
  return title.empty() ? "Slides" : "Slides \u00b7 " + title;
}

SlideLayout current_slide_layout(const LiveState& live, std::uint8_t click_place) {
  // Place 2 is the stream alone. Places 0 and 1 read the screen's layout, as does place 2 while
  // mirrored, so with "Both" the highlighted chip follows the screen even if the stream differs.
  return click_place == 2 && !live.mirror ? live.outputs[1].look.layout : live.outputs[0].look.layout;
}

void show_tile(App& app, std::size_t index) {
  if (index >= app.slides.size()) return;  // the list changed during the frame
  // show_slide consumes its argument, so it gets a copy and the grid's own list stays intact.
  Slide copy = app.slides[index];
  app.shown_slide = index;
  app.selected_slide = index;
  // Stays set until slides_grid reports that it has scrolled; sources_strip clears it then.
  app.scroll_to_selected = true;
  show_slide(app, std::move(copy));
}

// ---- Rows ----

namespace {

float chip_width(const char* text) {
  return text_width(Family::Semi, 12.5f, text) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void strip_tabs(App& app) {
  // Both positions are read before the first chip moves the cursor; the right-hand part of the row
  // is placed from them.
  const float row_top = ImGui::GetCursorScreenPos().y;
  const float right_x = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const std::string slides = slides_tab_text(app.slides_title);
  if (chip_toggle(!app.sources_view_open, slides.c_str())) app.sources_view_open = false;
  // Refers to the item just drawn, so it has to be read before the next chip.
  const float row_h = ImGui::GetItemRectSize().y;
  ImGui::SameLine();
  if (chip_toggle(app.sources_view_open, "\U0001F3A5 Cameras & screens")) app.sources_view_open = true;
  hover_text("Preview cameras and screen capture, then put them on the screen or stream");
  const float left_end = ImGui::GetItemRectMax().x;

  // slide_list_header, laid out from the right.
  const LiveState& live = app.frame.live;
  if (live.mirror) {
    if (app.sources_view_open) return;
    const char* hint = "Click a slide to show it. Arrow keys or Space step through.";
    const float w = text_width(Family::Body, 12.5f, hint);
    // Right-aligned, but at least 12 pixels clear of the tabs. With the right edge at 600, a hint
    // 380 wide and tabs ending at 300, x is 312 instead of 220 and the text is cut to 288.
    const float x = std::max(right_x - w, left_end + 12.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, row_top + (row_h - 12.5f) * 0.5f - 1.0f));
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
    ellipsised_text(hint, right_x - x);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return;
  }
  RightToLeftRow row;
  struct Place {
    const char* label;
    std::uint8_t code;
  };
  // Added right to left: "Stream only", "Screen only", "Both", then the label.
  for (const Place& p : {Place{"Stream only", 2}, Place{"Screen only", 1}, Place{"Both", 0}}) {
    // The callbacks run later, in row.draw, so p is captured by value; a reference would outlive
    // the loop variable. The label is compared as a std::string because comparing two char
    // pointers would compare addresses.
    row.add(p.label == std::string("Stream only") ? 0.0f : 6.0f, chip_width(p.label), 24.0f, [&app, p] {
      if (chip_toggle(app.place == p.code, p.label)) app.place = p.code;
    });
  }
  const char* label = "Clicks go to";
  row.add(8.0f, text_width(Family::Body, 12.0f, label), 14.0f, [label] {
    ImGui::PushFont(font_for(Family::Body, 12.0f));
    ImGui::TextColored(to_imvec4(palette::muted), "%s", label);
    ImGui::PopFont();
  });
  row.draw(right_x, row_top, row_h);
}

void slide_layout_picker(App& app) {
  // Read once before the loop, so a click on one chip does not change which of the others is drawn
  // selected in the same frame.
  const SlideLayout current = current_slide_layout(app.frame.live, app.place);
  WrappingRow row;
  const char* label = "Slides show as";
  row.next(text_width(Family::Body, 12.0f, label));
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(palette::muted), "%s", label);
  ImGui::PopFont();
  for (const LayoutChip& chip : kLayoutChips) {
    row.next(chip_width(chip.label));
    if (option_button(chip.layout == current, chip.label, chip.hover)) set_layout(*app.engine, chip.layout, app.place);
  }
}

void empty_slides_hint() {
  const float w = ImGui::GetContentRegionAvail().x;
  Card card(CardStyle{palette::card, palette::border, 1.0f, 10.0f, ImVec2(10.0f, 10.0f)});
  // The 20 pixels are the card's padding of 10 on each side; w was measured before the card
  // opened.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 20.0f);
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s",
                     "Pick a Bible passage, a song or announcement, or media from the library on the left. Its "
                     "slides appear here.");
  ImGui::PopFont();
  ImGui::PopTextWrapPos();
  probe_item("empty slides hint");
  // An item without height but of full inner width, so the card spans the strip even where the
  // text is narrower.
  ImGui::Dummy(ImVec2(w - 20.0f, 0.0f));
}

}  // namespace

// ---- Strip ----

void sources_strip(App& app, GuiContext& gui) {
  // Comes first so that a click on a tab already decides which view is drawn below in this frame.
  strip_tabs(app);
  slide_layout_picker(app);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));

  if (app.sources_view_open) {
    sources_view(app, gui);
    return;
  }
  if (app.slides.empty()) {
    empty_slides_hint();
    return;
  }
  // The click is kept until the child window has ended, so the slide state changes only after the
  // grid has finished drawing from it.
  std::optional<std::size_t> clicked;
  if (ImGui::BeginChild("strip", ImVec2(0, 0))) {
    bool scrolled = false;
    clicked = slides_grid(GridView{&app.slides, app.shown_slide, app.selected_slide, app.scroll_to_selected}, scrolled);
    if (scrolled) app.scroll_to_selected = false;
    // Measured inside the child window, so a scrollbar there is already taken off.
    app.ui.centre.last_grid_width = ImGui::GetContentRegionAvail().x;
  }
  // ImGui requires this call even when BeginChild returned false, which is why it stands outside
  // the if.
  ImGui::EndChild();
  if (clicked) show_tile(app, *clicked);
}

}  // namespace vesperine
