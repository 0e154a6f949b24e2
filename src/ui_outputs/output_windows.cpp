#include "ui_outputs/output_windows.h"

#include "app/app.h"

namespace vesperine {

void show_output_windows(App&, GuiContext&) {}

}  // namespace vesperine
