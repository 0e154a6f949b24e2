#include "ui_setup/setup_window.h"

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"

namespace vesperine {

void stream_setup_window(App& app, GuiContext&) {
  if (!app.setup_open) return;
  bool open = true;
  if (begin_window("Stream setup", Family::Heading, 20.0f, &open, ImVec2(640, 620), 560.0f, 840.0f)) {
    ImGui::BeginChild("setup", ImVec2(0, 0));
    ImGui::EndChild();
  }
  ImGui::End();
  if (!open) close_setup(app);
}

}  // namespace vesperine
