// The Songs & slides page.
//
// Sections: ---- Texts ---- | ---- Filter ---- | ---- Actions ---- | ---- Cards ---- | ---- Page ----
//           ---- Carrying out ----

#include "ui_library/songs_page.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "model/slides_from_text.h"
#include "text/unicode.h"

namespace vesperine {

// ---- Texts ----

std::string_view kind_tag(SlideKind kind) {
  switch (kind) {
    case SlideKind::Scripture: return "BIBLE";
    case SlideKind::Lyrics: return "SONG";
    case SlideKind::Announcement: return "NOTICE";
    case SlideKind::Title: return "TITLES";
    case SlideKind::Media: return "MEDIA";
  }
  // A value outside the listed kinds gets an empty tag rather than undefined behaviour.
  return "";
}

std::string slide_count_text(std::size_t count) { return count_text(count, "slide"); }

// The starter texts already use the editor's format, where a blank line starts a slide and a
// bracketed first line names it. The song therefore begins as two slides, Verse 1 and Chorus, and
// the other two as one each.
Song new_item_song(NewItem which) {
  switch (which) {
    case NewItem::Song:
      return Song{"New song", "", "[Verse 1]\nFirst line\nSecond line\n\n[Chorus]\nChorus line", SlideKind::Lyrics};
    case NewItem::Announcement:
      return Song{"New announcement", "", "[Event]\nEvent name\nDay, time and place", SlideKind::Announcement};
    case NewItem::Titles:
      return Song{"Sermon", "", "[Title]\nSermon title\nSpeaker name", SlideKind::Title};
  }
  return {};
}

// ---- Filter ----

std::vector<std::size_t> filter_songs(const std::vector<Song>& songs, const std::string& filter) {
  std::vector<std::size_t> out;
  // The filter is lowered once and then searched for as one unbroken piece, spaces included, so
  // two words match only where they stand side by side.
  const std::string needle = to_lower_full(filter);
  for (std::size_t i = 0; i < songs.size(); ++i) {
    // An empty filter lets each song through. The title is tried first, so the longer lyrics are
    // lowered only when the title misses.
    if (needle.empty() || to_lower_full(songs[i].title).find(needle) != std::string::npos ||
        to_lower_full(songs[i].lyrics).find(needle) != std::string::npos) {
      out.push_back(i);
    }
  }
  return out;
}

namespace {

// Changes with any song added, removed, or edited to another length; edits made
// through this column also bump the state's generation.
std::uint64_t songs_fingerprint(const std::vector<Song>& songs) {
  std::uint64_t h = songs.size();
  for (const Song& s : songs) {
    // Only lengths and the kind are mixed in, which is cheap enough for each frame: a 4-byte title
    // with 10 bytes of lyrics adds 4*31 + 10*7 = 194 plus the kind. An edit that keeps the
    // lengths, or touches only the author, does not show here and needs songs_generation bumped.
    // Overflow just wraps, as the arithmetic is unsigned.
    h = h * 1099511628211ull ^ (s.title.size() * 31 + s.lyrics.size() * 7 + static_cast<std::size_t>(s.kind));
  }
  return h;
}

}  // namespace

// Runs on each frame and returns early while nothing changed. A new filter alone rebuilds just the
// rows; changed songs also redo the slide counts and drop the measured heights.
void refresh_song_rows(LibraryState& state, const std::vector<Song>& songs, const std::string& filter) {
  const std::uint64_t generation = state.songs_generation ^ songs_fingerprint(songs);
  if (generation == state.rows_generation && filter == state.rows_filter && songs.size() == state.rows_song_count) {
    return;
  }
  // Has to be worked out before the remembered values are overwritten at the end.
  const bool songs_changed = generation != state.rows_generation || songs.size() != state.rows_song_count;
  state.rows = filter_songs(songs, filter);
  if (songs_changed) {
    state.slide_counts.resize(songs.size());
    // Counts are stored by library index, not by row, so they stay valid when only the filter
    // changes.
    for (std::size_t i = 0; i < songs.size(); ++i) state.slide_counts[i] = text_to_slides(songs[i]).size();
    // The emptied list no longer matches the number of songs, which makes songs_page start
    // measuring the cards afresh.
    state.row_heights.clear();
  }
  state.rows_generation = generation;
  state.rows_filter = filter;
  state.rows_song_count = songs.size();
}

// ---- Actions ----

namespace {
constexpr const char* kEditingFirst = "Save or close the slides you're editing first";
}  // namespace

// No index means a new item, which Save appends; with an index, Save replaces that item. When the
// editor is already in use, its unsaved text is left alone and false is returned.
bool open_editor(App& app, std::optional<std::size_t> index, Song song) {
  if (app.slide_editor) {
    push_toast(app, kEditingFirst, true);
    return false;
  }
  app.slide_editor = SlideEditor{index, std::move(song)};
  return true;
}

void load_song(App& app, std::size_t index) {
  if (index >= app.library.songs.size()) return;
  // A copy, so the title and text stay valid whatever set_slides changes in the App.
  const Song song = app.library.songs[index];
  app.selected_song = index;
  set_slides(app, song.title, text_to_slides(song), std::optional<std::size_t>(0));
}

void duplicate_song(App& app, std::size_t index) {
  if (index >= app.library.songs.size()) return;
  // Copied out before the append, which may reallocate the list and invalidate a reference into
  // it.
  Song copy = app.library.songs[index];
  copy.title += " (copy)";
  app.library.songs.push_back(std::move(copy));
  // Tells refresh_song_rows to rebuild its cached rows and counts.
  ++app.ui.library.songs_generation;
}

// ---- Cards ----

namespace {

struct CardClicks {
  std::optional<std::size_t> clicked, double_clicked;
};

// The tag, title and count are placed by hand on one line, the author goes below if there is one,
// and clicks are reported through `out` by library index.
void song_card(const Song& song, std::size_t index, std::size_t slides, bool selected, float width, CardClicks& out) {
  const ImVec2 margin(10.0f, 7.0f);
  const float inner = std::max(40.0f, width - 2 * margin.x);
  {
    Card card(CardStyle{selected ? palette::selected_card : palette::card,
                        selected ? palette::selected_border : palette::border, 1.0f, 8.0f, margin});
    const std::string tag(kind_tag(song.kind));
    const std::string count = slide_count_text(slides);
    const float tag_w = text_width(Family::Bold, 10.5f, tag);
    const float count_w = text_width(Family::Body, 11.5f, count);
    const float row_top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    // Pushed only to measure the title's line, the tallest of the three; the smaller tag and count
    // are centred against it.
    ImGui::PushFont(font_for(Family::Body, 14.0f));
    const float line_h = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    ImGui::PushFont(font_for(Family::Bold, 10.5f));
    begin_group_at(ImVec2(left, row_top + (line_h - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(to_imvec4(palette::amber), "%s", tag.c_str());
    ImGui::EndGroup();
    ImGui::PopFont();
    ImGui::PushFont(font_for(Family::Body, 14.0f));
    begin_group_at(ImVec2(left + tag_w + 8.0f, row_top));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::text));
    // The 20 points are the 8 after the tag plus 12 before the count. With inner 280, tag 30 and
    // count 40, the title gets 190: it runs from 38 to 228 and the count starts at 240.
    ellipsised_text(song.title, std::max(10.0f, inner - tag_w - count_w - 20.0f));
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ImGui::PopFont();
    ImGui::PushFont(font_for(Family::Body, 11.5f));
    begin_group_at(ImVec2(left + inner - count_w, row_top + (line_h - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(to_imvec4(palette::muted), "%s", count.c_str());
    probe_item(count);
    ImGui::EndGroup();
    ImGui::PopFont();
    // The groups above moved the cursor, so it goes back and one full-width line is reserved,
    // which gives the author a fixed place to start.
    ImGui::SetCursorScreenPos(ImVec2(left, row_top));
    ImGui::Dummy(ImVec2(inner, line_h));
    if (!song.author.empty()) {
      ImGui::PushFont(font_for(Family::Body, 12.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
      ellipsised_text(song.author, inner);
      ImGui::PopStyleColor();
      ImGui::PopFont();
    }
  }
  ImGui::PushID(static_cast<int>(index));
  // The card's block has ended, so the last item is the whole card and not a text inside it.
  if (ImGui::IsItemHovered()) {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) out.clicked = index;
    // ImGui also reports the second press as a click, so a double-click sets both fields in the
    // same frame.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.double_clicked = index;
  }
  probe_item(song.title);
  ImGui::PopID();
}

}  // namespace

// ---- Page ----

SongsAction songs_page(const std::vector<Song>& songs, std::string& filter, std::optional<std::size_t> selected,
                       LibraryState& state) {
  SongsAction action;
  heading_text("Songs & slides");

  // Creation buttons in a wrapping row.
  {
    WrappingRow row;
    constexpr std::array<std::pair<const char*, NewItem>, 3> kNew{
        {{"+ Song", NewItem::Song}, {"+ Announcement", NewItem::Announcement}, {"+ Titles", NewItem::Titles}}};
    for (const auto& [label, which] : kNew) {
      row.next(plain_button_width(label));
      if (action_button(label)) action.create = which;
    }
  }
  // Edited before the rows are refreshed, so typing narrows the list in the same frame.
  text_field("##song_filter", "Filter by title or words", filter, ImGui::GetContentRegionAvail().x);
  probe_item("song filter");
  ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));

  refresh_song_rows(state, songs, filter);
  const float width = ImGui::GetContentRegionAvail().x;
  // Heights are kept by library index, and zero means not measured yet. A new width or number of
  // songs discards them all.
  if (state.row_width != width || state.row_heights.size() != songs.size()) {
    state.row_width = width;
    state.row_heights.assign(songs.size(), 0.0f);
  }
  CardClicks clicks;
  for (std::size_t index : state.rows) {
    if (index >= songs.size()) continue;
    float& known = state.row_heights[index];
    if (skip_card_out_of_sight(known, state.row_estimate, width)) continue;
    const std::size_t slides = index < state.slide_counts.size() ? state.slide_counts[index] : 0;
    song_card(songs[index], index, slides, selected == index, width, clicks);
    // Reads the size of the card just drawn, so no other item may come between. The latest height
    // also becomes the estimate handed to the skip test.
    known = ImGui::GetItemRectSize().y;
    state.row_estimate = known;
  }
  action.load = clicks.clicked;
  action.open = clicks.double_clicked;

  // Edit and Duplicate act on the selection even when the filter hides it.
  if (selected && *selected < songs.size()) {
    const std::size_t index = *selected;
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    if (action_button("Edit")) action.edit = index;
    ImGui::SameLine();
    if (action_button("Duplicate")) action.duplicate = index;
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  hint_text("Tip: separate slides with a blank line. Start a slide with [Chorus] to name it.");
  return action;
}

// ---- Carrying out ----

void apply_songs_page(App& app, const SongsAction& action) {
  const std::vector<Song>& songs = app.library.songs;
  if (action.create) open_editor(app, std::nullopt, new_item_song(*action.create));
  // Comes before the open below: a double-click loads the slides first, and still does so when the
  // editor is busy and refuses the item.
  if (action.load) load_song(app, *action.load);
  if (action.open && *action.open < songs.size()) open_editor(app, *action.open, songs[*action.open]);
  if (action.edit && *action.edit < songs.size()) open_editor(app, *action.edit, songs[*action.edit]);
  if (action.duplicate) duplicate_song(app, *action.duplicate);
}

void songs_page(App& app) {
  // The page is drawn to the end before its action is applied, so the song list does not change
  // while cards are being drawn from it.
  apply_songs_page(app, songs_page(app.library.songs, app.song_filter, app.selected_song, app.ui.library));
}

}  // namespace vesperine
