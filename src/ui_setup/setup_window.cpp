// Sections: ---- Page chips ---- | ---- Window ----

#include "ui_setup/setup_window.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "ui_setup/church_page.h"
#include "ui_setup/destinations_page.h"
#include "ui_setup/quality_page.h"
#include "ui_setup/sound_page.h"

namespace vesperine {

// ---- Page chips ----

const char* setup_page_title(SetupPage page) {
  switch (page) {
    case SetupPage::Destinations: return "Where to stream";
    case SetupPage::Quality: return "Quality & FFmpeg";
    case SetupPage::Sound: return "Sound & screens";
    case SetupPage::Church: return "Church & Bible";
  }
  return "";
}

void setup_pages(App& app) {
  for (SetupPage page : {SetupPage::Destinations, SetupPage::Quality, SetupPage::Sound, SetupPage::Church}) {
    if (page != SetupPage::Destinations) ImGui::SameLine();
    if (!chip_toggle(app.setup_page == page, setup_page_title(page))) continue;
    app.setup_page = page;
    // The device lists are asked for when the page that needs them opens without them.
    if (page == SetupPage::Sound && app.microphone_names.empty()) spawn_audio_device_refresh(app);
  }
}

void setup_window(App& app) {
  switch (app.setup_page) {
    case SetupPage::Destinations: destinations_page(app); break;
    case SetupPage::Quality: quality_page(app); break;
    case SetupPage::Sound: sound_page(app); break;
    case SetupPage::Church: church_page(app); break;
  }
}

void setup_window_contents(App& app) {
  setup_pages(app);
  ImGui::Separator();
  ImGui::BeginChild("setup", ImVec2(0.0f, std::min(560.0f, ImGui::GetContentRegionAvail().y)));
  setup_window(app);
  ImGui::EndChild();
}

// ---- Window ----

void stream_setup_window(App& app, GuiContext&) {
  // FFmpeg probes asked for here report even after the window closed.
  tick_ffmpeg_search(app);
  SetupState& state = app.ui.setup;
  if (!app.setup_open) {
    state.was_open = false;
    return;
  }
  // Every stream key is hidden again whenever the window opens, however it was closed.
  if (!state.was_open) app.shown_key.reset();
  state.was_open = true;
  bool open = true;
  if (begin_window("Stream setup", Family::Heading, 20.0f, &open, ImVec2(640, 620), 560.0f, 840.0f)) {
    setup_window_contents(app);
  }
  ImGui::End();
  if (!open) close_setup(app);
}

}  // namespace vesperine
