// The "Edit slides" window: a working copy of one item; the library changes
// only on Save or Delete.
//
// Sections: ---- Texts ---- | ---- Closing ---- | ---- Window ----

#include "ui_library/slide_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <array>
#include <utility>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "model/slides_from_text.h"
#include "ui_library/songs_page.h"

namespace vesperine {

// ---- Texts ----

std::string_view slide_kind_name(SlideKind kind) {
  switch (kind) {
    case SlideKind::Lyrics: return "Song lyrics";
    case SlideKind::Announcement: return "Announcement";
    case SlideKind::Title: return "Titles";
    case SlideKind::Scripture:
    case SlideKind::Media: return "Other";
  }
  return "Other";
}

// ---- Closing ----

void finish_slide_editor(App& app, SlideEditor editor, EditorButtons pressed) {
  std::vector<Song>& songs = app.library.songs;
  if (pressed.save) {
    std::size_t at = songs.size();
    // An index that no longer names an item (the list shrank meanwhile) saves
    // as a new item rather than losing the operator's text.
    if (editor.song_index && *editor.song_index < songs.size()) {
      at = *editor.song_index;
      songs[at] = editor.song;
    } else {
      songs.push_back(editor.song);
    }
    ++app.ui.library.songs_generation;
    app.selected_song = at;
    set_slides(app, editor.song.title, text_to_slides(editor.song), std::optional<std::size_t>(0));
    save_now(app);
    return;
  }
  if (pressed.remove) {
    if (editor.song_index && *editor.song_index < songs.size()) {
      songs.erase(songs.begin() + static_cast<std::ptrdiff_t>(*editor.song_index));
      ++app.ui.library.songs_generation;
      app.selected_song.reset();
      save_now(app);
    }
    return;
  }
  // Still open: back into the App, replacing whatever is there by now.
  if (pressed.open) app.slide_editor = std::move(editor);
}

// ---- Window ----

namespace {

EditorButtons slide_editor(SlideEditor& editor) {
  EditorButtons pressed;
  Song& song = editor.song;
  // Title and kind.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Title");
  ImGui::SameLine();
  text_field("##edit_title", "", song.title, 260.0f);
  probe_item("edit title");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x));
  const std::string shown(slide_kind_name(song.kind));
  if (ImGui::BeginCombo("##kind", shown.c_str())) {
    constexpr std::array<SlideKind, 3> kOffered{SlideKind::Lyrics, SlideKind::Announcement, SlideKind::Title};
    for (SlideKind k : kOffered) {
      const std::string name(slide_kind_name(k));
      if (selectable(name.c_str(), k == song.kind)) song.kind = k;
    }
    ImGui::EndCombo();
  }
  probe_item("##kind");
  // Author.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Author");
  ImGui::SameLine();
  text_field("##edit_author", "optional", song.author, 260.0f);
  probe_item("edit author");
  hint_text("One slide per paragraph. A blank line starts a new slide. A first line like [Verse 2] names the slide.");
  // The text: 16 rows, in a scroll area of at most 360 points.
  const float rows_h = ImGui::GetTextLineHeight() * 16.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
  ImGui::BeginChild("lyrics_area", ImVec2(0.0f, std::min(360.0f, rows_h + 2.0f)), false);
  text_area("##lyrics", song.lyrics, ImVec2(-FLT_MIN, rows_h));
  probe_item("lyrics");
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  // Buttons and the slide count.
  const ImVec2 size(90.0f, 32.0f);
  if (bold_button("Save", palette::amber, palette::ink, size)) pressed.save = true;
  ImGui::SameLine();
  if (bold_button("Cancel", palette::slate, palette::text, size)) pressed.open = false;
  if (editor.song_index) {
    ImGui::SameLine();
    if (bold_button("Delete", Rgb{90, 30, 34}, palette::text, size)) pressed.remove = true;
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  const std::string count = slide_count_text(text_to_slides(song).size());
  ImGui::TextColored(to_imvec4(palette::muted), "%s", count.c_str());
  probe_item(count);
  return pressed;
}

}  // namespace

void slide_editor_window(App& app, GuiContext&) {
  if (!app.slide_editor) return;
  // Out of the App while drawn; finish_slide_editor decides where it goes.
  SlideEditor editor = std::move(*std::exchange(app.slide_editor, std::nullopt));
  EditorButtons pressed;
  // No close button: the window closes through Cancel, Save or Delete only.
  if (begin_window("Edit slides", Family::Heading, 19.0f, nullptr, ImVec2(520, 560))) {
    pressed = slide_editor(editor);
  }
  ImGui::End();
  finish_slide_editor(app, std::move(editor), pressed);
}

}  // namespace vesperine
