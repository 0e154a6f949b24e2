#include "ui_library/library_column.h"

#include <imgui.h>

#include "app/app.h"

namespace vesperine {

void library_panel(App&, GuiContext&) {
  ImGui::BeginChild("library", ImVec2(0, 0));
  ImGui::EndChild();
}

}  // namespace vesperine
