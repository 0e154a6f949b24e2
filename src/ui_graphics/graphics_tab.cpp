// The On-air graphics tab.
//
// Sections: ---- Texts ---- | ---- Prepared script and people ---- | ---- Shared rows ----
//           ---- Lower third ---- | ---- Title ---- | ---- Captions ---- | ---- Ticker ---- | ---- Logo ----
//           ---- The tab ----

#include "ui_graphics/graphics_tab.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/widgets/sections.h"
#include "app/widgets/widgets.h"
#include "model/file_names.h"
#include "model/json.h"
#include "model/text_util.h"

namespace vesperine {

namespace {
// enum_combo finds a label by the numeric value of the enum and casts the picked index back, so
// the order here must follow the enum's values. A label moved on its own would select a different
// style or animation.
constexpr std::array<const char*, 4> kStyleLabels{"Classic bar", "Clean card", "Full banner", "Minimal line"};
constexpr std::array<const char*, 4> kAnimLabels{"Slide in", "Fade", "Wipe", "Rise up"};
constexpr std::size_t kSummaryChars = 60;
}  // namespace

// ---- Texts ----

std::string lower_third_summary(const LowerThird& lt) {
  // The separator is a middle dot in UTF-8. It is left out with an empty title, so the summary
  // never ends in a loose dot: "Ann" alone, "Ann · Elder" with a title.
  return lt.title.empty() ? lt.name : lt.name + " \xC2\xB7 " + lt.title;
}

// Picks the first that applies: the newest caption line while captions are visible, the number of
// prepared lines, then a plain prompt. Lines that are kept while the graphic is hidden are not
// shown, so the summary does not suggest they are on air.
std::string caption_summary(const Caption& caption, std::size_t script_line_count) {
  if (!caption.lines.empty() && caption.show.visible) return ellipsize(caption.lines.back(), kSummaryChars);
  if (script_line_count > 0) return count_text(script_line_count, "line") + " ready in the prepared script";
  return "Type live captions";
}

std::string logo_summary(const LogoBug& logo) {
  // An image that is set but holds an empty path counts as no image here, and the text stands in
  // for it.
  if (logo.image && !logo.image->empty()) return file_name_string(*logo.image);
  return logo.text;
}

// ---- Prepared script and people ----

std::vector<std::string> script_lines(std::string_view text) {
  // Splits at each newline and keeps only lines with something left after trimming, so blank lines
  // take no step in the script and are not counted. "A\r\n\n  B" gives "A" and "B". The last piece
  // has no newline after it: find returns npos, substr then takes the whole rest, and the loop
  // ends after that piece.
  std::vector<std::string> out;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    line = trim_unicode(line);
    if (!line.empty()) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Returns the line to send and the position to store afterwards. The position may equal the line
// count, or exceed it once the script has been shortened, so it is clamped to the last line first.
// With 3 lines, position 0 gives the first line and 1; position 3 gives the last line again and
// stays at 3.
std::optional<ScriptStep> step_script(const std::vector<std::string>& lines, std::size_t script_pos) {
  if (lines.empty()) return std::nullopt;
  const std::size_t c = std::min(script_pos, lines.size() - 1);
  return ScriptStep{lines[c], std::min(c + 1, lines.size())};
}

// The position counts the lines already stepped through, so a fresh script of 5 lines reads "0/5".
// A position left over from a longer script is cut to the count: 7 with 5 lines reads "5/5".
std::string script_position_text(std::size_t script_pos, std::size_t line_count) {
  return std::to_string(std::min(script_pos, line_count)) + "/" + std::to_string(line_count);
}

// Adds a person to the end of the list unless the name is blank or the same pair is already there.
// Both parts are trimmed before the comparison, so " Ann " matches a stored "Ann". The same name
// with another title is a separate entry.
void save_person(std::vector<Person>& people, std::string_view name, std::string_view title) {
  Person p{std::string(trim_unicode(name)), std::string(trim_unicode(title))};
  if (p.name.empty()) return;
  if (std::find(people.begin(), people.end(), p) != people.end()) return;
  people.push_back(std::move(p));
}

// Decides whether this frame's edit has to go to the engine. Flips, a new caption line and the
// clear request are checked first, because they are requests and leave the copied records equal to
// the snapshot.
bool graphics_edit_changes(const GraphicsEdit& edit, const LiveState& s) {
  if (edit.flip.lower_third || edit.flip.title || edit.flip.caption || edit.flip.ticker || edit.flip.logo) return true;
  if (edit.caption_line || edit.clear_captions) return true;
  // Not a plain ==: two NaNs read from a damaged file would differ and be sent
  // again in every frame.
  return !same_record(edit.lower_third, s.lower_third) || !same_record(edit.title, s.title) ||
         !same_record(edit.caption, s.caption) || !same_record(edit.ticker, s.ticker) ||
         !same_record(edit.logo, s.logo);
}

// ---- Shared rows ----

namespace {

// A text field reported to the probe under its id (without the "##").
bool field(const char* id, const char* hint, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
  // The id must begin with "##", since the probe name is taken by skipping two characters.
  const bool changed = text_field(id, hint, text, width, flags);
  probe_item(id + 2);
  return changed;
}

void colour_button(const char* id, Color& c, const char* hover) {
  float rgb[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
  if (ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // Adding 0.5 before the cut to a whole number rounds to the nearest step, so an untouched
    // channel survives the trip through float: 128 becomes about 0.502, then 128.5, then 128
    // again.
    auto to8 = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    c = Color{to8(rgb[0]), to8(rgb[1]), to8(rgb[2])};
  }
  probe_item(id + 2);
  if (hover != nullptr) hover_text(hover);
}

template <class E, std::size_t N>
void enum_combo(const char* id, float width, E& value, const std::array<const char*, N>& labels) {
  // A value outside the labels shows the first label, but no entry is marked as chosen. Picking
  // any entry, the first included, then stores a valid value.
  const auto current = static_cast<std::size_t>(value);
  ImGui::SetNextItemWidth(width);
  if (begin_combo(id, labels[current < N ? current : 0])) {
    for (std::size_t i = 0; i < N; ++i) {
      if (selectable(labels[i], i == current) && i != current) value = static_cast<E>(i);
    }
    ImGui::EndCombo();
  }
}

// Everything the cards ask for besides their edited copies.
struct Requests {
  // The cards write their wishes here and on_air_tab carries them out after the card or after all
  // cards. A card therefore does not change the people list it is drawing from, nor the open
  // sections while others still read them.
  GraphicsEdit edit;
  bool save_person = false;
  std::optional<std::string> header;
  bool pick_logo = false;
};

void header_click(Requests& r, bool clicked, const char* title) {
  if (clicked) r.header = title;
}

// ---- Lower third ----

void people_quick_list(const std::vector<Person>& people, LowerThird& lt) {
  WrappingRow row;
  for (std::size_t i = 0; i < people.size(); ++i) {
    const Person& p = people[i];
    // The row needs the chip's width before it is drawn to decide whether it still fits: the text
    // in the chip's font plus the frame padding on both sides.
    row.next(text_width(Family::Semi, 12.5f, p.name) + 2 * ImGui::GetStyle().FramePadding.x);
    // Two people may share a name, and ImGui derives an item's identity from its label. The index
    // keeps such chips apart.
    ImGui::PushID(static_cast<int>(i));
    if (chip_toggle(p.name == lt.name && p.title == lt.title, p.name.c_str())) {
      lt.name = p.name;
      lt.title = p.title;
    }
    hover_text(p.title);
    ImGui::PopID();
  }
}

void role_save_row(std::string& role, bool& save) {
  // The 60 pixels leave room for the Save button on the same row, and the field does not shrink
  // below 40 in a narrow card.
  field("##lt_role", "Role or title", role, std::max(40.0f, card_avail() - 60.0f));
  ImGui::SameLine();
  if (action_button("Save")) save = true;
  hover_text("Keep this person in the quick list");
}

void lower_third_style_row(LowerThird& lt) {
  enum_combo("##lt_style", 110.0f, lt.style, kStyleLabels);
  ImGui::SameLine();
  enum_combo("##lt_anim", 90.0f, lt.anim, kAnimLabels);
  ImGui::SameLine();
  colour_button("##lt_accent", lt.accent, "Accent colour");
}

void lower_third_section(LowerThird& lt, const std::vector<Person>& people, bool open, Requests& r) {
  SectionCard card;
  bool pill = false;
  header_click(r,
               section_header(open, "Lower third", graphic_status_colour(lt.show.visible), lower_third_summary(lt),
                              show_hide_control(lt.show.visible, pill)),
               "Lower third");
  // The pill asks for a flip instead of changing show.visible in the edited copy. It is handled
  // before the return for a closed card, so a graphic can be shown or hidden without opening its
  // section.
  if (pill) r.edit.flip.lower_third = true;
  if (!open) return;
  show_on_row(lt.place);
  people_quick_list(people, lt);
  field("##lt_name", "Name", lt.name, card_avail());
  role_save_row(lt.title, r.save_person);
  lower_third_style_row(lt);
}

// ---- Title ----

void title_card_section(TitleCard& tc, bool open, Requests& r) {
  SectionCard card;
  bool pill = false;
  header_click(r,
               section_header(open, "Title", graphic_status_colour(tc.show.visible), ellipsize(tc.text, kSummaryChars),
                              show_hide_control(tc.show.visible, pill)),
               "Title");
  if (pill) r.edit.flip.title = true;
  if (!open) return;
  show_on_row(tc.place);
  field("##tc_text", "Main title, e.g. Sunday Service", tc.text, card_avail());
  field("##tc_sub", "Small line above, e.g. Sermon series", tc.sub, card_avail());
  // title_card_style_row
  if (chip_toggle(!tc.centered, "Corner")) tc.centered = false;
  // Both chips stand for the one flag, so exactly one of them is lit, and clicking the lit one
  // leaves the flag as it is.
  ImGui::SameLine();
  if (chip_toggle(tc.centered, "Centre")) tc.centered = true;
  ImGui::SameLine();
  enum_combo("##tc_anim", 90.0f, tc.anim, kAnimLabels);
}

// ---- Captions ----

// The typed-caption field: Enter sends the trimmed line and empties the field,
// which stays active; a blank line is not sent and the field lets go.
void caption_input_field(App& app, Requests& r) {
  ImGuiIO& io = ImGui::GetIO();
  // This must give the same id as the field drawn below, so it has to be computed at the same
  // level of the ImGui id stack. Otherwise the active check would not match and Enter would not be
  // caught.
  const ImGuiID id = ImGui::GetID("##caption_input");
  bool enter = false;
  if (ImGui::GetActiveID() == id) {
    for (const int key : {io.KeyMap[ImGuiKey_Enter], io.KeyMap[ImGuiKey_KeyPadEnter]}) {
      // A negative entry means the key is not mapped and must not be used as an index. The false
      // argument leaves out ImGui's own key repeat.
      if (key < 0 || !ImGui::IsKeyPressed(key, false)) continue;
      enter = true;
      io.KeysDown[key] = false;
      // IsKeyPressed works from the duration, so clearing KeysDown alone would leave the press
      // visible to the field and to later code in this frame.
      io.KeysDownDuration[key] = -1.0f;
    }
  }
  // The field is drawn before its text is read, so characters arriving in the same frame as Enter
  // still belong to the line that is sent.
  field("##caption_input", "Type and press Enter to caption live", app.caption_input, card_avail());
  if (!enter) return;
  const std::string_view trimmed = trim_unicode(app.caption_input);
  if (trimmed.empty()) {
    ImGui::ClearActiveID();
    return;
  }
  // The trimmed view points into caption_input, so it is copied before that string is cleared.
  r.edit.caption_line = std::string(trimmed);
  app.caption_input.clear();
  // An active ImGui field edits a buffer of its own. Clearing only the string would let the old
  // text come back from that buffer.
  if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) state->ClearText();
}

void captions_section(App& app, Caption& cap, std::size_t script_count, bool open, Requests& r) {
  SectionCard card;
  bool pill = false;
  header_click(r,
               section_header(open, "Captions", graphic_status_colour(cap.show.visible),
                              caption_summary(cap, script_count), show_hide_control(cap.show.visible, pill)),
               "Captions");
  if (pill) r.edit.flip.caption = true;
  if (!open) return;
  show_on_row(cap.place);

  // The typed line goes out on Enter and the field keeps the keyboard: Enter is
  // taken away from the field before it sees it, since a field that let go for a
  // frame would drop the next character typed, and the slide keys would act on it.
  caption_input_field(app, r);

  // caption_options_row
  checkbox("Large", &cap.large);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  small_grey_text("Clear after");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  ImGui::DragFloat("##auto_clear", &cap.auto_clear, 0.1f, 0.0f, 60.0f, "%.1f s");
  probe_item("auto_clear");
  ImGui::SameLine();
  if (action_button("Clear")) r.edit.clear_captions = true;

  ImGui::PushFont(font_for(Family::Body, 13.0f));
  const bool script_open = ImGui::CollapsingHeader("Prepared script##script");
  probe_item("Prepared script");
  // The font is popped before the return below, so a closed script leaves the font stack balanced.
  ImGui::PopFont();
  if (!script_open) return;
  // prepared_script_body
  hint_text("Paste sermon notes or song words, one caption per line. Then press Next line as you go.");
  text_area("##script", app.library.caption_script,
            ImVec2(card_avail(), ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2));
  probe_item("script");
  // Split again after the text area, because the script may have been edited in this very frame.
  // The buttons and the preview below then work on the current text.
  const std::vector<std::string> lines = script_lines(app.library.caption_script);
  // script_step_buttons
  if (action_button("Next line \xE2\x96\xB6")) {
    // An empty script gives no step, so neither a caption nor a new position results. Otherwise
    // the line takes the same path as a typed caption.
    if (std::optional<ScriptStep> step = step_script(lines, app.script_pos)) {
      r.edit.caption_line = std::move(step->line);
      app.script_pos = step->next_pos;
    }
  }
  ImGui::SameLine();
  // Only the position goes back to the start; no caption is sent or cleared.
  if (action_button("Restart")) app.script_pos = 0;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  small_grey_text(script_position_text(app.script_pos, lines.size()));
  // Past the last line there is nothing to preview, though Next line would still send the last
  // line again.
  if (app.script_pos < lines.size()) {
    ImGui::PushTextWrapPos(0.0f);
    small_grey_text("Next: " + lines[app.script_pos]);
    ImGui::PopTextWrapPos();
  }
}

// ---- Ticker ----

void ticker_section(Ticker& tk, bool open, Requests& r) {
  SectionCard card;
  bool pill = false;
  header_click(r,
               section_header(open, "Ticker", graphic_status_colour(tk.show.visible), ellipsize(tk.text, kSummaryChars),
                              show_hide_control(tk.show.visible, pill)),
               "Ticker");
  if (pill) r.edit.flip.ticker = true;
  if (!open) return;
  show_on_row(tk.place);
  text_area("##ticker_text", tk.text,
            ImVec2(card_avail(), ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2));
  probe_item("ticker_text");
  // ticker_speed_row
  ImGui::AlignTextToFramePadding();
  small_grey_text("Speed");
  ImGui::SameLine();
  // Keeps 40 pixels free for the colour button that follows on the row, with 60 as the slider's
  // smallest width.
  ImGui::SetNextItemWidth(std::max(60.0f, card_avail() - 40.0f));
  ImGui::SliderFloat("##ticker_speed", &tk.speed, 30.0f, 240.0f, "%.0f");
  probe_item("ticker_speed");
  ImGui::SameLine();
  colour_button("##ticker_colour", tk.color, nullptr);
}

// ---- Logo ----

void logo_section(LogoBug& logo, bool open, Requests& r) {
  SectionCard card;
  bool pill = false;
  header_click(r,
               section_header(open, "Logo & live badge", graphic_status_colour(logo.show.visible), logo_summary(logo),
                              show_hide_control(logo.show.visible, pill)),
               "Logo & live badge");
  if (pill) r.edit.flip.logo = true;
  if (!open) return;
  show_on_row(logo.place);
  field("##logo_text", "Church name", logo.text, card_avail());
  checkbox("Red LIVE badge while streaming", &logo.live_badge);
  // logo_picture_row
  const bool has_image = logo.image.has_value();
  ImGui::AlignTextToFramePadding();
  // has_image was read before this row is drawn, so the label and the remove button agree within
  // the frame. Removing the picture changes the edited copy, which goes out with the other edits,
  // while choosing one is only requested here.
  small_grey_text(has_image ? file_name_string(*logo.image) : "No picture (uses the name)");
  ImGui::SameLine();
  if (action_button("Picture\xE2\x80\xA6")) r.pick_logo = true;
  if (has_image) {
    ImGui::SameLine();
    if (action_button("\xE2\x9C\x95")) logo.image.reset();
  }
}

}  // namespace

// ---- The tab ----

void on_air_tab(App& app, GuiContext&) {
  // The whole frame works against this one copy of the live state: the cards edit copies taken
  // from it, and the comparison at the end uses it too.
  const LiveState snapshot = engine_snapshot(*app.engine);
  Requests r;
  const OpenSections& open = app.open_sections;
  constexpr RightTab tab = RightTab::Graphics;

  // Each record must be filled from the snapshot before the comparison, whether its card is open
  // or not. One left at its defaults could count as a change and overwrite the live graphic.
  r.edit.lower_third = snapshot.lower_third;
  lower_third_section(r.edit.lower_third, app.library.people, section_open(open, tab, "Lower third"), r);
  // Runs after the card has finished drawing the list, and uses the edited name and title, so what
  // was typed in this frame is saved.
  if (r.save_person) save_person(app.library.people, r.edit.lower_third.name, r.edit.lower_third.title);

  // ImGui adds the item spacing after the dummy by itself, so that much is taken off its height.
  ImGui::Dummy(ImVec2(0.0f, kCardGap - ImGui::GetStyle().ItemSpacing.y));
  r.edit.title = snapshot.title;
  title_card_section(r.edit.title, section_open(open, tab, "Title"), r);

  ImGui::Dummy(ImVec2(0.0f, kCardGap - ImGui::GetStyle().ItemSpacing.y));
  r.edit.caption = snapshot.caption;
  const std::size_t script_count = script_lines(app.library.caption_script).size();
  captions_section(app, r.edit.caption, script_count, section_open(open, tab, "Captions"), r);

  ImGui::Dummy(ImVec2(0.0f, kCardGap - ImGui::GetStyle().ItemSpacing.y));
  r.edit.ticker = snapshot.ticker;
  ticker_section(r.edit.ticker, section_open(open, tab, "Ticker"), r);

  ImGui::Dummy(ImVec2(0.0f, kCardGap - ImGui::GetStyle().ItemSpacing.y));
  r.edit.logo = snapshot.logo;
  logo_section(r.edit.logo, section_open(open, tab, "Logo & live badge"), r);

  // Applied after the last card, so every section_open call above saw the same state. A click on a
  // header takes effect in the next frame.
  if (r.header) add_section_key(app.open_sections, tab, *r.header);

  if (graphics_edit_changes(r.edit, snapshot)) {
    // The edit is moved from here on and must not be read again; pick_logo is a separate member of
    // the requests and stays valid.
    apply_graphics(*app.engine, std::move(r.edit));
    ++app.ui.right.graphics_writes;
  }

  if (r.pick_logo) {
    open_file_dialog(app,
                     FileDialogRequest{FileDialogKind::OneFile, "Choose a logo picture", "Pictures",
                                       {"png", "jpg", "jpeg", "webp"}},
                     [](App& app, FileDialogAnswer answer) {
                       // Cancelled: the previous picture stays.
                       if (answer.paths.empty()) return;
                       // The answer's first path goes to the engine directly, not through this
                       // frame's edit, and the later snapshots bring it back to the card.
                       set_logo_image(*app.engine, answer.paths.front());
                     });
  }
}

}  // namespace vesperine
