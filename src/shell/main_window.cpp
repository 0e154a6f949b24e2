// The main window's layout: the panels (top bar, status bar, library column,
// right column, centre: the output monitors above the strip) and the windows
// over them. Each area draws its own content; here it gets its frame (place,
// size limits, splitters, scrolling).
//
// Sections: ---- Panels ---- | ---- Layout ----

#include "shell/main_window.h"

#include <imgui.h>

#include "app/app.h"
#include "app/toasts.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "shell/right_column.h"
#include "shell/status_bar.h"
#include "shell/top_bar.h"
#include "ui_library/library_column.h"
#include "ui_library/slide_editor.h"
#include "ui_outputs/end_live_confirm.h"
#include "ui_outputs/output_monitor.h"
#include "ui_outputs/output_windows.h"
#include "ui_setup/setup_window.h"
#include "ui_sources/capture_picker.h"
#include "ui_sources/sources_strip.h"

namespace vesperine {

namespace {

// ---- Panels ----

void lay_out_panels(App& app, GuiContext& gui, PanelWidths& widths) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  PanelSpace space{ImVec2(0, 0), size};

  if (begin_panel("top", PanelSide::Top, space, {palette::bar, ImVec4(10, 10, 4, 4)}, 62.0f)) {
    const bool compact = top_bar_compact(ImGui::GetContentRegionAvail().x);
    top_bar(app, gui, compact);
  }
  end_panel();

  if (begin_panel("status", PanelSide::Bottom, space, {palette::bar, ImVec4(10, 10, 2, 2)}, 28.0f)) {
    status_bar(app);
  }
  end_panel();

  if (app.library_visible) {
    if (begin_panel("library", PanelSide::Left, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                    &widths.library, 320.0f, 520.0f)) {
      library_panel(app, gui);
    }
    end_panel();
  }

  if (begin_panel("graphics", PanelSide::Right, space, {palette::panel, ImVec4(12, 12, 12, 12)}, 0.0f,
                  &widths.graphics, 320.0f, 480.0f)) {
    graphics_tabs(app, gui);
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("right", ImVec2(0, 0));
    graphics_panel(app, gui);
    ImGui::EndChild();
  }
  end_panel();

  if (begin_panel("central", PanelSide::Centre, space, {palette::bar, ImVec4(12, 12, 12, 12)}, 0.0f)) {
    monitors_row(app, gui, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
    sources_strip(app, gui);
  }
  end_panel();
}

}  // namespace

// ---- Layout ----

void lay_out_main_window(App& app, GuiContext& gui, PanelWidths& widths) {
  lay_out_panels(app, gui, widths);
  stream_setup_window(app, gui);
  slide_editor_window(app, gui);
  capture_picker_window(app, gui);
  show_output_windows(app, gui);
  end_live_dialog(app, gui);
  if (!app.toasts.empty()) draw_toasts(app.toasts);
}

}  // namespace vesperine
