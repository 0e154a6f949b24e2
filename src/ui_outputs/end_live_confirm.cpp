// Sections: ---- Dialog ---- | ---- Answers ----

#include "ui_outputs/end_live_confirm.h"

#include <imgui.h>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/widgets.h"

namespace vesperine {

// ---- Dialog ----

void end_live_dialog(App& app, GuiContext&) {
  constexpr const char* kId = "confirm_end";
  // The App's flag drives the popup: it is opened once when the flag is set, not again on each
  // frame.
  if (app.confirm_end_open && !ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot of one half puts the dialog's centre, not its corner, on the middle of the display:
  // 640, 360 on 1280 by 720.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 18.0f));
  const bool shown = ImGui::BeginPopupModal(
      kId, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  // Popped before the early return, so the style stack stays balanced when the popup is not shown.
  ImGui::PopStyleVar();
  if (!shown) return;
  if (app.confirm_end_open) {
    // A click on the dimmed area beside the dialog keeps the stream going.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
      app.confirm_end_open = false;
    } else {
      end_live_confirm(app);
    }
  }
  // Catches a flag cleared by either answer, by a click outside or elsewhere in the App, and
  // closes the popup in the same frame.
  if (!app.confirm_end_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// ---- Answers ----

void choose_end_live(App& app, EndLiveChoice choice) {
  if (choice == EndLiveChoice::EndLive) end_live(app);
  // Both answers clear the flag; only EndLive touches the stream.
  app.confirm_end_open = false;
}

void end_live_confirm(App& app) {
  ImGui::Dummy(ImVec2(360.0f, 0.0f));  // the dialog's width
  heading_text("End the live stream?");
  hint_text("Viewers on every platform will see the stream end.");
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  if (bold_button("End live", palette::red, palette::white, ImVec2(110.0f, 34.0f))) {
    choose_end_live(app, EndLiveChoice::EndLive);
  }
  ImGui::SameLine();
  if (bold_button("Keep streaming", palette::slate, palette::text, ImVec2(140.0f, 34.0f))) {
    choose_end_live(app, EndLiveChoice::KeepStreaming);
  }
}

}  // namespace vesperine
