// The main window's layout.
//
// Sections: ---- Panels ---- | ---- Windows ---- | ---- End-live confirmation ---- | ---- Layout ----
//
// The library column, the right column, the centre strip and the contents of
// Stream setup, "Edit slides" and "Choose what to capture" are drawn by their own
// views; here they get their frames (place, size limits, splitters, scrolling areas).

#include "app/main_window.h"

#include <imgui.h>

#include <cfloat>
#include <utility>

#include "app/actions.h"
#include "app/app.h"
#include "app/layout.h"
#include "app/status_bar.h"
#include "app/theme.h"
#include "app/toasts.h"
#include "app/top_bar.h"
#include "platform/clock.h"

namespace vesperine {

namespace {

constexpr Rgb kWhite{255, 255, 255};

// ---- Panels ----

void lay_out_panels(App& app, GuiContext& gui, PanelWidths& widths) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  PanelSpace space{ImVec2(0, 0), size};

  if (begin_panel("top", PanelSide::Top, space, {palette::bar, ImVec4(10, 10, 4, 4)}, 62.0f)) {
    const bool compact = top_bar_compact(ImGui::GetContentRegionAvail().x);
    top_bar(app, gui, compact, clock_seconds());
  }
  end_panel();

  if (begin_panel("status", PanelSide::Bottom, space, {palette::bar, ImVec4(10, 10, 2, 2)}, 28.0f)) {
    status_bar(*app.engine, app.ffmpeg, app.live_session, app.setup_open, app.setup_page,
               app.players().media_errors());
  }
  end_panel();

  if (app.library_visible) {
    if (begin_panel("library", PanelSide::Left, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                    &widths.library, 320.0f, 520.0f)) {
      ImGui::BeginChild("library", ImVec2(0, 0));
      ImGui::EndChild();
    }
    end_panel();
  }

  if (begin_panel("graphics", PanelSide::Right, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                  &widths.graphics, 320.0f, 480.0f)) {
    ImGui::BeginChild("right", ImVec2(0, 0));
    ImGui::EndChild();
  }
  end_panel();

  if (begin_panel("central", PanelSide::Centre, space, {palette::bar, ImVec4(12, 12, 12, 12)}, 0.0f)) {
  }
  end_panel();
}

// ---- Windows ----

// Begins a window over the panels with its title in the given font. Returns
// whether its content should be drawn; `open` turns false when it is closed.
bool begin_window(const char* title, Family family, float size_pt, bool* open, ImVec2 default_size,
                  float min_width = 0.0f, float max_width = FLT_MAX) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  if (min_width > 0.0f || max_width < FLT_MAX) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(max_width, FLT_MAX));
  }
  ImGui::PushFont(font_for(family, size_pt));
  const bool shown = ImGui::Begin(title, open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopFont();
  return shown;
}

void stream_setup_window(App& app) {
  if (!app.setup_open) return;
  bool open = true;
  if (begin_window("Stream setup", Family::Heading, 20.0f, &open, ImVec2(640, 620), 560.0f, 840.0f)) {
    ImGui::BeginChild("setup", ImVec2(0, 0));
    ImGui::EndChild();
  }
  ImGui::End();
  if (!open) {
    app.setup_open = false;
    save_now(app);
  }
}

void slide_editor_window(App& app) {
  if (!app.slide_editor) return;
  // Out of the App for the frame; put back while the window stays open.
  std::optional<SlideEditor> editor = std::exchange(app.slide_editor, std::nullopt);
  bool open = true;
  begin_window("Edit slides", Family::Body, 14.0f, &open, ImVec2(520, 560));
  ImGui::End();
  // Closed with its close button: the edits are dropped and nothing is saved.
  if (open) app.slide_editor = std::move(editor);
}

void capture_picker_window(App& app) {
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

// ---- End-live confirmation ----

void end_live_dialog(App& app) {
  constexpr const char* kId = "confirm_end";
  if (app.confirm_end_open && !ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 18.0f));
  const bool shown = ImGui::BeginPopupModal(
      kId, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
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
  if (!app.confirm_end_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

void choose_end_live(App& app, EndLiveChoice choice) {
  if (choice == EndLiveChoice::EndLive) end_live(app);
  app.confirm_end_open = false;
}

void end_live_confirm(App& app) {
  ImGui::PushFont(font_for(Family::Heading, 20.0f));
  ImGui::TextColored(to_imvec4(palette::text), "End the live stream?");
  ImGui::PopFont();
  hint_text("Viewers on every platform will see the stream end.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (bold_button("End live", palette::red, kWhite, ImVec2(0.0f, 32.0f))) {
    choose_end_live(app, EndLiveChoice::EndLive);
  }
  ImGui::SameLine();
  ImGui::PushFont(font_for(Family::Body, 14.0f));
  const bool keep = ImGui::Button("Keep streaming", ImVec2(0.0f, 32.0f));
  ImGui::PopFont();
  if (keep) choose_end_live(app, EndLiveChoice::KeepStreaming);
}

// ---- Layout ----

void lay_out_main_window(App& app, GuiContext& gui, PanelWidths& widths) {
  lay_out_panels(app, gui, widths);
  stream_setup_window(app);
  slide_editor_window(app);
  capture_picker_window(app);
  end_live_dialog(app);
  if (!app.toasts.empty()) draw_toasts(app.toasts);
}

}  // namespace vesperine
