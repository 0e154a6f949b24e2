#include "ui_sources/capture_picker.h"

#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"

namespace vesperine {

void capture_picker_window(App& app, GuiContext&) {
  if (!app.capture_picker_open) return;
  bool open = true;
  if (begin_window("Choose what to capture", Family::Heading, 19.0f, &open, ImVec2(520, 520), 420.0f, 760.0f)) {
    if (!app.capture_note.empty()) hint_text(app.capture_note.c_str());
    ImGui::BeginChild("capture", ImVec2(0, 0));
    ImGui::EndChild();
  }
  ImGui::End();
  if (!open) app.capture_picker_open = false;
}

}  // namespace vesperine
