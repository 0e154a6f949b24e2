// The library column: its tab row and the page of the chosen tab in a scroll area.

#include "ui_library/library_column.h"

#include <imgui.h>

#include <array>

#include "app/app.h"
#include "app/widgets/widgets.h"
#include "ui_library/bible_tab.h"
#include "ui_library/breaks_page.h"
#include "ui_library/media_page.h"
#include "ui_library/songs_page.h"

namespace vesperine {

std::string_view library_tab_text(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::Bible: return "Bible";
    case LibraryTab::Songs: return "Songs & slides";
    case LibraryTab::Media: return "Media";
    case LibraryTab::Breaks: return "Breaks & ads";
  }
  return "";
}

void library_tabs(LibraryTab& tab) {
  constexpr std::array<LibraryTab, 4> kTabs{LibraryTab::Bible, LibraryTab::Songs, LibraryTab::Media,
                                            LibraryTab::Breaks};
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 6.0f);
    const std::string text(library_tab_text(kTabs[i]));
    // Stored at once: the toggles after it are drawn against the new page.
    if (chip_toggle(tab == kTabs[i], text.c_str())) tab = kTabs[i];
  }
}

bool skip_card_out_of_sight(float known_height, float estimate, float width) {
  const float h = known_height > 0.0f ? known_height : estimate;
  const float y = ImGui::GetCursorScreenPos().y;
  const ImVec2 win = ImGui::GetWindowPos();
  // A margin keeps cards that are about to scroll in measured.
  const bool out = y + h < win.y - 100.0f || y > win.y + ImGui::GetWindowHeight() + 100.0f;
  if (out) ImGui::Dummy(ImVec2(width, h));
  return out;
}

void library_panel(App& app, GuiContext&) {
  library_tabs(app.library_tab);
  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginChild("library", ImVec2(0, 0));
  switch (app.library_tab) {
    case LibraryTab::Bible: bible_tab(app); break;
    case LibraryTab::Songs: songs_page(app); break;
    case LibraryTab::Media: media_page(app); break;
    case LibraryTab::Breaks: breaks_page(app); break;
  }
  ImGui::EndChild();
}

}  // namespace vesperine
