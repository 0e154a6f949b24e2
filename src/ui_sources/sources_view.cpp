#include "ui_sources/sources_view.h"

namespace vesperine {

// Filled in with the cameras and screens; until then the view is empty.
void sources_view(App&, GuiContext&) {}

}  // namespace vesperine
