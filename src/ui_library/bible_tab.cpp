// The Bible page: pickers, passage field, navigator, Recent chips, word search.
//
// Sections: ---- Texts ---- | ---- Actions ---- | ---- Rows ---- | ---- Results ---- | ---- Page ----
//           ---- Carrying out ----

#include "ui_library/bible_tab.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string_view>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "bible/reference.h"
#include "bible/search.h"

namespace vesperine {

// ---- Texts ----

std::string translation_label(const std::string& code, const std::string& name) { return code + " · " + name; }

std::string verses_found_text(std::size_t count) {
  return count_text(count, "verse") + " found. Click one to show it.";
}

std::string verse_reference_text(const Bible& bible, std::size_t position) {
  if (position >= bible.verses.size()) return {};
  const Verse& v = bible.verses[position];
  // The book number indexes the BOOKS table, so one past its end gives an empty text instead of an
  // outside read.
  if (v.book >= kBookCount) return {};
  return std::string(BOOKS[v.book].name) + " " + std::to_string(v.chapter) + ":" + std::to_string(v.verse);
}

// ---- Actions ----

namespace {

// Looks the Bible up again on each call, so it follows a translation changed earlier in the same
// frame. The result can be null, and the functions using it handle that.
const Bible* bible_of(const App& app) { return current_bible(app.bibles, app.settings.translation); }

}  // namespace

void submit_passage(App& app) {
  const std::optional<Reference> ref = parse_reference(app.reference_text);
  if (!ref) {
    push_toast(app, "I couldn't read that reference. Try something like John 3:16", true);
    return;
  }
  // The last argument is true where the operator named a passage or picked a result, and false
  // where the page moves by chapter or rebuilds the slides. Keep that split when adding a caller.
  show_passage(app, ref->book, ref->chapter, ref->verse, ref->end_verse, true);
}

void submit_verse_search(App& app) {
  const Bible* bible = bible_of(app);
  // Old results and their translation code go first, so with no current Bible the list ends up
  // empty and the same toast appears as for a search without matches.
  app.search_hits.clear();
  app.ui.library.search_code.clear();
  if (bible) {
    app.search_hits = search_verses(*bible, app.search_text, kVerseResultLimit);
    // Hits are bare positions in this Bible's verse list. The code stored beside them lets
    // forget_stale_results tell when they no longer fit.
    app.ui.library.search_code = bible->code;
  }
  if (app.search_hits.empty()) push_toast(app, "No verses matched those words", false);
}

void show_recent_passage(App& app, const std::string& text) {
  const std::optional<Reference> ref = parse_reference(text);
  if (!ref) return;
  show_passage(app, ref->book, ref->chapter, ref->verse, ref->end_verse, true);
}

void show_verse_result(App& app, std::size_t position) {
  const Bible* bible = bible_of(app);
  if (!bible || position >= bible->verses.size()) return;
  // A copy, so the values passed on don't depend on the Bible list while show_passage works on the
  // App.
  const Verse v = bible->verses[position];
  show_passage(app, v.book, v.chapter, std::optional<std::uint16_t>(v.verse), std::nullopt, true);
}

void forget_stale_results(App& app) {
  if (app.search_hits.empty()) return;
  const Bible* bible = bible_of(app);
  // Positions of one translation point at other verses (or nowhere) in another.
  if (!bible || bible->code != app.ui.library.search_code) app.search_hits.clear();
}

// Brings a position within what can be displayed: chapter 40 of a book with 28 becomes 28, chapter
// 0 becomes 1, and a book past the list becomes the last one.
BiblePosition navigator_position(const Bible* bible, BiblePosition at) {
  const std::uint8_t book = std::min<std::uint8_t>(at.book, kBookCount - 1);
  // At least 1, even without a Bible or for a book with no chapters, because clamp needs an upper
  // bound no lower than its lower one.
  const int count = std::max<int>(1, bible ? bible->chapters[book] : 0);
  return BiblePosition{book, static_cast<std::uint16_t>(std::clamp<int>(at.chapter, 1, count))};
}

// ---- Rows ----

namespace {

constexpr float kShowWidth = 70.0f;
constexpr float kSearchWidth = 76.0f;

void muted_label(const char* text, float size_pt) {
  ImGui::PushFont(font_for(Family::Body, size_pt));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", text);
  ImGui::PopFont();
}

// Translation and verses per slide.
void picker_row(const std::vector<Bible>& bibles, const Settings& settings, BibleTabAction& action) {
  // Stays null when no loaded Bible has the chosen code; the list then displays the code with an
  // empty name.
  const Bible* named = nullptr;
  for (const Bible& b : bibles) {
    if (b.code == settings.translation) {
      named = &b;
      break;
    }
  }
  ImGui::AlignTextToFramePadding();
  ImGui::SetNextItemWidth(190.0f);
  const std::string shown = translation_label(settings.translation, named ? named->name : "");
  if (ImGui::BeginCombo("##translation", shown.c_str())) {
    for (const Bible& b : bibles) {
      const std::string label = translation_label(b.code, b.name);
      // Picking the current translation again also lands in the action; apply_bible_tab compares
      // it with the setting and does nothing.
      if (selectable(label.c_str(), b.code == settings.translation)) action.translation = b.code;
    }
    ImGui::EndCombo();
  }
  probe_item("##translation");
  ImGui::SameLine();
  muted_label("Verses per slide", 12.0f);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(44.0f);
  const std::string vps = std::to_string(settings.verses_per_slide);
  if (ImGui::BeginCombo("##vps", vps.c_str(), ImGuiComboFlags_NoArrowButton)) {
    // The choices run from 1 to 4. A stored value outside that range still appears in the closed
    // box, but no entry is marked as current.
    for (std::uint64_t n = 1; n <= 4; ++n) {
      const std::string label = std::to_string(n);
      if (selectable(label.c_str(), n == settings.verses_per_slide)) action.verses_per_slide = n;
    }
    ImGui::EndCombo();
  }
  probe_item("##vps");
}

void passage_row(std::string& text, BibleTabAction& action) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Go to a passage");
  // Leaves 70 for the 60-wide button and the space before it, and never lets the field shrink
  // below 40.
  const float w = std::max(40.0f, ImGui::GetContentRegionAvail().x - kShowWidth);
  bool focused = false;
  const bool enter = stepping_text_field("##passage", "John 3:16, Ps 23, 1 Cor 13:4-7", text, w, focused);
  probe_item("passage");
  // Both text fields report into this one flag, so it is combined with "or"; a plain assignment in
  // the later row would wipe out the focus of this one.
  action.field_focused |= focused;
  ImGui::SameLine();
  // Kept in a variable so the button is drawn even on the frame Enter is pressed; called inside
  // the "or" below, it would be skipped then.
  const bool show = bold_button("Show", palette::amber, palette::ink, ImVec2(60.0f, 28.0f));
  if (enter || show) action.submit_passage = true;
}

// Starts from the corrected position but compares the outcome with the raw one, so a correction
// counts as a move too. With chapter 40 stored and 28 in the book, navigate becomes chapter 28
// without a click.
void navigator_row(const Bible* bible, BiblePosition at, BibleTabAction& action) {
  const BiblePosition shown = navigator_position(bible, at);
  std::uint8_t book = shown.book;
  bool book_changed = false;
  ImGui::SetNextItemWidth(150.0f);
  // Applies to the next window opened, which is the list's popup, so it must come just before
  // BeginCombo. It caps the height at 400, and the list scrolls beyond that.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 400.0f));
  const std::string book_name(BOOKS[book].name);
  if (ImGui::BeginCombo("##book", book_name.c_str())) {
    for (std::size_t i = 0; i < kBookCount; ++i) {
      const std::string name(BOOKS[i].name);
      if (selectable(name.c_str(), i == book) && i != book) {
        book = static_cast<std::uint8_t>(i);
        book_changed = true;
      }
    }
    ImGui::EndCombo();
  }
  probe_item("##book");
  // Counted again after the list because the book may have just changed; the limits below must
  // belong to the new book.
  const int count = std::max<int>(1, bible ? bible->chapters[book] : 0);
  // A newly chosen book opens at chapter 1, since the old chapter number has no meaning there.
  int chapter = book_changed ? 1 : shown.chapter;
  ImGui::SameLine();
  if (action_button("◀")) chapter = std::max(1, chapter - 1);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  // At 0.2 per pixel, a drag of about five pixels moves one chapter.
  ImGui::DragInt("##chapter", &chapter, 0.2f, 1, count, "Ch %d", ImGuiSliderFlags_AlwaysClamp);
  probe_item("##chapter");
  // Holds whatever the drag field leaves within 1 to count before the forward button adds to it,
  // so the cast to 16 bits below gets a chapter from the list.
  chapter = std::clamp(chapter, 1, count);
  ImGui::SameLine();
  if (action_button("▶")) chapter = std::min(count, chapter + 1);
  const BiblePosition chosen{book, static_cast<std::uint16_t>(chapter)};
  if (!(chosen == at)) action.navigate = chosen;
}

void recent_row(const std::vector<std::string>& recent, BibleTabAction& action) {
  if (recent.empty()) return;
  WrappingRow row;
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  // Measured with the font muted_label will use, as CalcTextSize goes by the current font and the
  // wrapping depends on this width.
  const float label_w = ImGui::CalcTextSize("Recent").x;
  ImGui::PopFont();
  row.next(label_w);
  ImGui::AlignTextToFramePadding();
  muted_label("Recent", 12.0f);
  for (const std::string& entry : recent) {
    row.next(text_width(Family::Semi, 12.5f, entry) + 2 * ImGui::GetStyle().FramePadding.x);
    // The entry's address serves as the ID, so two entries with the same text would still be
    // separate chips.
    ImGui::PushID(&entry);
    // Always passed false: the chip acts as a button and has no lit state. The text is copied into
    // the action, so it outlives a reordering of the list.
    if (chip_toggle(false, entry.c_str())) action.recent = entry;
    ImGui::PopID();
  }
}

void search_row(std::string& text, BibleTabAction& action) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Find words");
  const float w = std::max(40.0f, ImGui::GetContentRegionAvail().x - kSearchWidth);
  bool focused = false;
  const bool enter = stepping_text_field("##verse_search", "love is patient", text, w, focused);
  probe_item("verse search");
  action.field_focused |= focused;
  ImGui::SameLine();
  const bool search = action_button("Search");
  if (enter || search) action.submit_search = true;
}

// ---- Results ----

void result_cards(const Bible* bible, const std::vector<std::size_t>& hits, LibraryState& state,
                  BibleTabAction& action) {
  // Without a Bible the positions can't be turned into verses, so nothing is drawn.
  if (hits.empty() || !bible) return;
  const std::string found = verses_found_text(hits.size());
  hint_text(found.c_str());
  probe_item(found);
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 margin(8.0f, 8.0f);
  const float text_w = std::max(20.0f, width - 2 * margin.x);
  // Card heights depend only on the verse and the width: measured once, so cards
  // outside the visible part cost a Dummy instead of wrapping their text again.
  if (state.result_width != width || state.result_heights.size() != hits.size()) {
    state.result_width = width;
    // One height per hit, so the index i below is within the list. Zero stands for a card not
    // measured yet.
    state.result_heights.assign(hits.size(), 0.0f);
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::size_t pos = hits[i];
    // Skips a position past this Bible's end without shifting the others, as the heights are
    // indexed by hit and not by card drawn.
    if (pos >= bible->verses.size()) continue;
    // A reference into the state, so the height measured below is there for the next frame.
    float& known = state.result_heights[i];
    if (skip_card_out_of_sight(known, 70.0f, width)) continue;
    const std::string ref = verse_reference_text(*bible, pos);
    {
      Card card(CardStyle{palette::card, palette::border, 1.0f, 10.0f, margin});
      ImGui::PushFont(font_for(Family::Semi, 12.5f));
      ImGui::TextColored(to_imvec4(palette::amber), "%s", ref.c_str());
      ImGui::PopFont();
      ImGui::PushFont(font_for(Family::Body, 13.0f));
      // The wrap position is a place in the window and not a width, so the cursor's own offset is
      // added to the text width.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_w);
      ImGui::TextUnformatted(bible->verses[pos].text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopFont();
      // Full width whatever the text's length.
      ImGui::Dummy(ImVec2(text_w, 0.0f));
    }
    // Read after the block, where the Card has been closed, so the size taken is not that of the
    // text inside it.
    known = ImGui::GetItemRectSize().y;
    ImGui::PushID(static_cast<int>(i));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The click is just noted. Showing the verse waits for apply_bible_tab, when the drawing is
    // over.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) action.result = pos;
    probe_item(ref);
    ImGui::PopID();
  }
}

}  // namespace

// ---- Page ----

BibleTabAction bible_tab(const std::vector<Bible>& bibles, const Settings& settings, BibleTabFields fields,
                         BiblePosition at, const std::vector<std::string>& recent,
                         const std::vector<std::size_t>& hits, LibraryState& state) {
  BibleTabAction action;
  // Looked up once, before the pickers run. A translation chosen in this frame therefore changes
  // the navigator and the results on the next one.
  const Bible* bible = current_bible(bibles, settings.translation);
  heading_text("Bible");
  picker_row(bibles, settings, action);
  passage_row(fields.reference_text, action);
  navigator_row(bible, at, action);
  recent_row(recent, action);
  search_row(fields.search_text, action);
  result_cards(bible, hits, state, action);
  return action;
}

// ---- Carrying out ----

void apply_bible_tab(App& app, const BibleTabAction& action) {
  // Combined with "or" so that a focus already reported to the App this frame is kept.
  app.stepping_field_focused |= action.field_focused;
  // A new translation or slide size rebuilds the chapter's slides.
  bool rebuild = false;
  // Both settings are compared before writing, so choosing the current value again costs no
  // rebuild, and changing both rebuilds once.
  if (action.translation && *action.translation != app.settings.translation) {
    app.settings.translation = *action.translation;
    rebuild = true;
  }
  if (action.verses_per_slide && *action.verses_per_slide != app.settings.verses_per_slide) {
    app.settings.verses_per_slide = *action.verses_per_slide;
    rebuild = true;
  }
  if (rebuild) {
    forget_stale_results(app);
    // Keeps the book and chapter and names no verse, since just the way the chapter is cut into
    // slides has changed.
    show_passage(app, app.bible_book, app.bible_chapter, std::nullopt, std::nullopt, false);
  }
  if (action.submit_passage) submit_passage(app);
  // The navigator lists what it shows: the operator's choice, else the position
  // lowered to what this Bible has (a chapter just asked for may not exist).
  const BiblePosition at{app.bible_book, app.bible_chapter};
  // Uses the Bible current at this point, after any switch above. If the new translation has 28
  // chapters where chapter 40 was open, the move to 28 happens in this same frame.
  const BiblePosition to = action.navigate ? *action.navigate : navigator_position(bible_of(app), at);
  // When nothing moved, the two are equal and the chapter is not loaded again on every frame.
  if (!(to == at)) show_passage(app, to.book, to.chapter, std::nullopt, std::nullopt, false);
  // The Recent list is reordered by showing, so only after it was drawn.
  if (action.recent) show_recent_passage(app, *action.recent);
  if (action.submit_search) submit_verse_search(app);
  // Runs last, so a clicked verse is what remains shown if the same frame also moved the
  // navigator.
  if (action.result) show_verse_result(app, *action.result);
}

void bible_tab(App& app) {
  // Done before drawing because the translation may have changed since the last frame, and the
  // cards would then put the old positions against another Bible's verses.
  forget_stale_results(app);
  // Draws first and acts after: the page reads the App's own lists by reference, and carrying out
  // an action can change them. The two text fields are references as well, so typing goes straight
  // into the App.
  const BibleTabAction action =
      bible_tab(app.bibles, app.settings, BibleTabFields{app.reference_text, app.search_text},
                BiblePosition{app.bible_book, app.bible_chapter}, app.recent_passages, app.search_hits,
                app.ui.library);
  apply_bible_tab(app, action);
}

}  // namespace vesperine
