#pragma once
// The native file dialog: one at a time for the whole main window.

#include "app/jobs.h"

namespace vesperine {

struct DialogState {
  JobHandle file_dialog;  // pending while a dialog is open
};

}  // namespace vesperine
