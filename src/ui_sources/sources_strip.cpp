#include "ui_sources/sources_strip.h"

#include "app/app.h"

namespace vesperine {

void sources_strip(App&, GuiContext&) {}

}  // namespace vesperine
