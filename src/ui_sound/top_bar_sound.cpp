#include "ui_sound/top_bar_sound.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/sound_strip.h"
#include "app/widgets/widgets.h"
#include "ui_sound/sound_tab.h"

namespace vesperine {

void top_bar_sound(App& app, GuiContext& gui, bool narrow, float row_height) {
  AudioEngine& sound = *app.engine->sound;
  const Meters& meters = app.frame.meters;
  // The strip edits the controls, so it reads them itself (the frame's copy may
  // be older than a change made earlier in this frame).
  const Controls read = sound.get_controls();
  Controls working = read;
  SoundStripInputs in;
  in.on_air = app.live_session != nullptr || app.recording_session != nullptr;
  in.listening = app.frame.mic_listening;
  in.controls = &working;
  in.mic_level = meters.mic;
  in.music_level = meters.music;
  in.video_level = meters.media;
  in.narrow = narrow;

  // A framed group: the frame is painted behind the strip once its size is known.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float content_h = 4.0f + 11.5f + kStripRowGap + 30.0f;
  const ImVec2 margin(8.0f, std::max(0.0f, (row_height - content_h) * 0.5f));
  begin_group_at(ImVec2(start.x + margin.x, start.y + margin.y));
  const SoundStripAction action = sound_strip(in);
  ImGui::EndGroup();
  const ImVec2 end = ImGui::GetItemRectMax();
  splitter.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(start, ImVec2(end.x + margin.x, start.y + row_height), to_imu32(palette::card), 8.0f);
  splitter.Merge(dl);

  // The engine's own break mute wins: a break may have started meanwhile.
  if (controls_changed(read, working)) {
    store_controls(sound, working);
    ++app.ui.right.controls_writes;
  }
  if (action == SoundStripAction::OpenMicrophone) open_microphone(app);
  // Keep the meters moving while any of them shows sound; a meter that has just
  // dropped to silence is drawn once more by this request, then the window rests.
  if (meters_showing_sound(meters)) gui.repaint_after_ms(80);
}

}  // namespace vesperine
