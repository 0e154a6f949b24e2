#include "ui_library/slide_editor.h"

#include <utility>

#include "app/app.h"
#include "app/widgets/layout.h"

namespace vesperine {

void slide_editor_window(App& app, GuiContext&) {
  if (!app.slide_editor) return;
  // Out of the App for the frame; put back while the window stays open.
  std::optional<SlideEditor> editor = std::exchange(app.slide_editor, std::nullopt);
  bool open = true;
  begin_window("Edit slides", Family::Body, 14.0f, &open, ImVec2(520, 560));
  ImGui::End();
  // Closed with its close button: the edits are dropped and nothing is saved.
  if (open) app.slide_editor = std::move(editor);
}

}  // namespace vesperine
