// The Look & effects tab.
//
// Sections: ---- Texts ---- | ---- Rows ---- | ---- The tab ----

#include "ui_graphics/look_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/widgets/sections.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "model/json.h"
#include "ui_graphics/choice_lists.h"

namespace vesperine {

// ---- Texts ----

std::string background_label(const Background& b) {
  // A switch without a default: the four plain kinds ignore or shorten the text to a file name,
  // and the camera kind parses it.
  switch (b.kind) {
    case BackgroundKind::Color: return "Solid colour";
    case BackgroundKind::Gradient: return "Gradient";
    case BackgroundKind::Image: return "Picture: " + file_name_string(b.text);
    case BackgroundKind::Video: return "Video: " + file_name_string(b.text);
    case BackgroundKind::Camera: {
      // Camera text may hold two parts split by a bar, and the part after the first bar is
      // displayed: "cam0|Front door" gives "Camera: Front door". Text without a bar is displayed
      // whole.
      const std::size_t bar = b.text.find('|');
      return "Camera: " + (bar == std::string::npos ? b.text : b.text.substr(bar + 1));
    }
  }
  // Reached when kind holds a value outside the enumerators, for example one cast from a bad
  // number.
  return "Solid colour";
}

// The two hex escapes are the UTF-8 bytes of the middle dot. The space after them also ends the
// escape, so a following letter such as "e" can't be read as another hex digit.
std::string text_status(const Look& look) { return font_name(look.font) + " \xC2\xB7 " + layout_name(look.layout); }

std::string effects_status(const Look& look) {
  char dim[32];
  // A damaged dim reads as 0% rather than "nan%".
  const float percent = std::isfinite(look.dim) ? look.dim * 100.0f : 0.0f;
  // A dim of 0.35 gives "Dim 35%". A huge finite value is cut to fit the buffer, since snprintf
  // stops at its size.
  std::snprintf(dim, sizeof dim, "Dim %.0f%%", percent);
  std::string out = dim;
  if (look.vignette) out += " \xC2\xB7 soft edges";
  if (look.slow_zoom) out += " \xC2\xB7 slow zoom";
  return out;
}

bool look_changed(const Look& before, const Look& after) { return !same_record(before, after); }

// ---- Rows ----

namespace {

void muted_label(const char* text) {
  ImGui::AlignTextToFramePadding();
  small_grey_text(text);
}

// Edits the caller's Look in place and sets header when its heading is clicked. The status in the
// heading is built before the controls run, so an edit made here appears there on the next frame.
void text_section(Look& l, bool open, std::optional<std::string>& header) {
  // Declared before the early return, so a closed section still gets its card around the heading.
  SectionCard card;
  if (section_header(open, "Text", std::nullopt, text_status(l))) header = "Text";
  if (!open) return;
  // font_row
  ImGui::SetNextItemWidth(140.0f);
  if (begin_combo("##font", font_name(l.font).c_str())) {
    font_choices(l.font);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // ImGui edits colours as floats from 0 to 1, so the 8-bit channels are scaled down here and back
  // up on a change. Until ColorEdit3 reports one, l.color is left alone.
  float rgb[3] = {l.color.r / 255.0f, l.color.g / 255.0f, l.color.b / 255.0f};
  if (ImGui::ColorEdit3("##text_colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // Adding 0.5 rounds to the nearest step where a plain cast would cut down: 128 becomes about
    // 0.50196, then 128.5, then 128 again. The clamp keeps the result within 0 to 255.
    auto to8 = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    l.color = Color{to8(rgb[0]), to8(rgb[1]), to8(rgb[2])};
  }
  // text_size_row
  muted_label("Size");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(60.0f, card_avail() - 40.0f));
  ImGui::SliderFloat("##size", &l.size, 0.6f, 1.6f, "%.2f");
  probe_item("size");
  // text_style_chips
  WrappingRow row;
  struct Chip {
    const char* text;
    bool* flag;
  };
  // The chips hold pointers to the flags of the Look being edited, so a click changes the copy
  // that look_tab compares afterwards.
  for (const Chip& c : {Chip{"Shadow", &l.shadow}, Chip{"Outline", &l.outline}, Chip{"Box behind", &l.boxed},
                        Chip{"CAPS lyrics", &l.uppercase_lyrics}}) {
    // The row must know a chip's width before it is drawn to decide on wrapping: the text plus the
    // frame padding on both sides.
    row.next(text_width(Family::Semi, 12.5f, c.text) + 2 * ImGui::GetStyle().FramePadding.x);
    if (chip_toggle(*c.flag, c.text)) *c.flag = !*c.flag;
  }
  // layout_row
  muted_label("Slides show as");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200.0f);
  if (begin_combo("##layout", layout_name(l.layout).c_str())) {
    layout_choices(l.layout);
    ImGui::EndCombo();
  }
}

void effects_section(Look& l, bool open, std::optional<std::string>& header) {
  SectionCard card;
  if (section_header(open, "Effects", std::nullopt, effects_status(l))) header = "Effects";
  if (!open) return;
  muted_label("Dim behind text");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(60.0f, card_avail()));
  // The slider works on the fraction while the heading gives a percentage, so its upper end of 0.8
  // reads there as "Dim 80%".
  ImGui::SliderFloat("##dim", &l.dim, 0.0f, 0.8f, "%.2f");
  probe_item("dim");
  checkbox("Soft dark edges (vignette)", &l.vignette);
  checkbox("Slow zoom on pictures", &l.slow_zoom);
}

// Returns the swatch clicked, if any.
std::optional<std::size_t> gradient_swatches() {
  // The click is remembered instead of returned at once, so the remaining swatches are still drawn
  // and PopID is reached.
  std::optional<std::size_t> clicked;
  WrappingRow row;
  for (std::size_t i = 0; i < GRADIENT_SWATCHES.size(); ++i) {
    row.next(36.0f);
    // The buttons share one label, so the index is pushed to give them different IDs.
    ImGui::PushID(static_cast<int>(i));
    // Read before the button, which moves the cursor on; both halves are painted from this corner.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##swatch", ImVec2(36.0f, 24.0f))) clicked = i;
    probe_item("swatch " + std::to_string(i + 1));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto& [a, b] = GRADIENT_SWATCHES[i];
    // Two 18-wide halves make up the 36-wide button. Just the outer corners are rounded, so the
    // halves meet in a straight edge.
    dl->AddRectFilled(p, ImVec2(p.x + 18.0f, p.y + 24.0f), to_imu32(Rgb{a.r, a.g, a.b}), 3.0f,
                      ImDrawFlags_RoundCornersLeft);
    dl->AddRectFilled(ImVec2(p.x + 18.0f, p.y), ImVec2(p.x + 36.0f, p.y + 24.0f), to_imu32(Rgb{b.r, b.g, b.b}), 3.0f,
                      ImDrawFlags_RoundCornersRight);
    ImGui::PopID();
  }
  return clicked;
}

}  // namespace

// ---- The tab ----

void look_tab(App& app, GuiContext&) {
  // The whole tab draws from this one snapshot, so a change sent to the engine below is not seen
  // here until the next frame.
  const LiveState s = engine_snapshot(*app.engine);
  // Stays 0 while the outputs are mirrored. app.look_output is not touched then, so the earlier
  // choice returns when mirroring ends.
  int target = 0;
  if (s.mirror) {
    hint_text("Screen and stream share one look. Choose Different pictures at the top to style them separately.");
  } else {
    // look_output_row
    if (chip_toggle(app.look_output == 0, "Church screen")) app.look_output = 0;
    ImGui::SameLine();
    if (chip_toggle(app.look_output == 1, "Stream")) app.look_output = 1;
    target = app.look_output == 1 ? 1 : 0;
  }
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  const OutputLive& out = s.outputs[static_cast<std::size_t>(target)];
  Look l = out.look;
  // The untouched copy to compare with once both sections have edited l.
  const Look l0 = l;
  std::optional<std::string> header;
  constexpr RightTab tab = RightTab::Look;
  // ImGui adds its own item spacing next to a Dummy, so one spacing is taken off the wanted gap.
  const float gap = kCardGap - ImGui::GetStyle().ItemSpacing.y;

  text_section(l, section_open(app.open_sections, tab, "Text"), header);
  ImGui::Dummy(ImVec2(0.0f, gap));
  effects_section(l, section_open(app.open_sections, tab, "Effects"), header);
  // Text and Effects share one write, so this must follow both sections. A frame without an edit
  // sends nothing.
  if (look_changed(l0, l)) {
    set_look(*app.engine, target, l);
    ++app.ui.right.look_writes;
  }

  ImGui::Dummy(ImVec2(0.0f, gap));
  {
    SectionCard card;
    const bool open = section_open(app.open_sections, tab, "Background");
    const std::string label = background_label(out.background);
    if (section_header(open, "Background", std::nullopt, label)) header = "Background";
    if (open) {
      ImGui::PushFont(font_for(Family::Body, 12.5f));
      ImGui::TextColored(to_imvec4(palette::muted), "%s", label.c_str());
      ImGui::PopFont();
      // The gradient is not part of the Look: a click goes straight to the engine for the same
      // target, with the transition chosen at that moment.
      if (const std::optional<std::size_t> i = gradient_swatches()) {
        set_gradient_background(*app.engine, GRADIENT_SWATCHES[*i].first, GRADIENT_SWATCHES[*i].second,
                                app.transition, target);
      }
      hint_text("Pictures, looping videos and cameras are in the Media tab.");
    }
  }

  ImGui::Dummy(ImVec2(0.0f, gap));
  {
    SectionCard card;
    const bool open = section_open(app.open_sections, tab, "Transition");
    if (section_header(open, "Transition", std::nullopt, transition_name(app.transition))) header = "Transition";
    if (open) {
      WrappingRow row;
      for (Transition t : {Transition::Cut, Transition::Fade, Transition::Push, Transition::Rise, Transition::Wipe}) {
        const std::string name = transition_name(t);
        row.next(text_width(Family::Semi, 12.5f, name) + 2 * ImGui::GetStyle().FramePadding.x);
        // Choosing a transition just stores it in the App; nothing is sent to the engine here.
        if (chip_toggle(app.transition == t, name.c_str())) app.transition = t;
      }
      hint_text("Used when slides and backgrounds change.");
    }
  }

  // Handed on after the last section, so all four sections read open_sections as it stood when the
  // frame began.
  if (header) add_section_key(app.open_sections, tab, *header);
}

}  // namespace vesperine
