// The right column: its tab chips and the chosen tab's content.

#include "shell/right_column.h"

#include <imgui.h>

#include "app/app.h"
#include "app/widgets/widgets.h"
#include "ui_graphics/graphics_tab.h"
#include "ui_graphics/look_tab.h"
#include "ui_sound/sound_tab.h"

namespace vesperine {

void graphics_tabs(App& app, GuiContext&) {
  struct TabChip {
    RightTab tab;
    const char* text;
  };
  bool first = true;
  for (const TabChip& t : {TabChip{RightTab::Graphics, "On-air graphics"}, TabChip{RightTab::Sound, "Sound"},
                           TabChip{RightTab::Look, "Look & effects"}}) {
    if (!first) ImGui::SameLine();
    first = false;
    // Drawn before the content, so the chosen tab shows in the same frame.
    if (chip_toggle(app.right_tab == t.tab, t.text)) app.right_tab = t.tab;
  }
}

void graphics_panel(App& app, GuiContext& gui) {
  switch (app.right_tab) {
    case RightTab::Graphics: on_air_tab(app, gui); break;
    case RightTab::Sound: sound_tab(app, gui); break;
    default: look_tab(app, gui); break;
  }
}

}  // namespace vesperine
