#pragma once
// The end-live confirmation: ending a stream is never one click.

namespace vesperine {

class App;
class GuiContext;

// The confirmation's two answers, as its buttons give them.
enum class EndLiveChoice { EndLive, KeepStreaming };
void choose_end_live(App& app, EndLiveChoice choice);

// The modal "confirm_end" dialog while the App asks for it.
void end_live_dialog(App& app, GuiContext& gui);
// The content of the dialog.
void end_live_confirm(App& app);

}  // namespace vesperine
