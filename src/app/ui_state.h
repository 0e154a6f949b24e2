#pragma once
// Each UI area's own state, held by the App under one member (`App::ui`).
// The structs live in app/state/, below the areas that draw them; see app.h for
// what goes where.

#include "app/state/centre_state.h"
#include "app/state/dialog_state.h"
#include "app/state/library_state.h"
#include "app/state/outputs_state.h"
#include "app/state/right_state.h"
#include "app/state/setup_state.h"
#include "app/state/sources_state.h"
#include "app/state/status_bar_state.h"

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
