#pragma once
// Each UI area's own state, held by the App under one member (`App::ui`).
// The structs live in their areas' folders; see app.h for what goes where.

#include "app/dialog_state.h"
#include "app/right_state.h"
#include "app/status_bar_state.h"
#include "ui_library/library_state.h"
#include "ui_outputs/outputs_state.h"
#include "ui_setup/setup_state.h"
#include "ui_sources/centre_state.h"
#include "ui_sources/sources_state.h"

namespace vesperine {

struct UiState {
  LibraryState library;
  CentreState centre;
  SourcesState sources;
  OutputsState outputs;
  RightState right;
  SetupState setup;
  DialogState dialogs;
  StatusBarState status_bar;
};

}  // namespace vesperine
