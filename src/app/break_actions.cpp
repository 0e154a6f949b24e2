// Breaks, the music list and the microphone. The break scene itself (message,
// countdown, ads, switches) lives in the live state; these actions switch it
// and carry out its switches on the sound engine and the recording.

#include "app/actions.h"
#include "app/app.h"
#include "engine/operations.h"

namespace vesperine {

namespace {
constexpr float kMusicFadeInS = 1.2f;
constexpr float kMusicFadeOutS = 2.5f;
}  // namespace

void start_break(App& app) {
  const BreakScene scene = engine_snapshot(*app.engine).brk;
  show_break_screen(*app.engine, scene.countdown_min);
  AudioEngine& sound = *app.engine->sound;
  if (scene.mute_mic) sound.update_controls([](Controls& c) { c.break_mute_mic = true; });
  if (scene.pause_recording && app.recording_session) set_encoder_paused(*app.recording_session, true);
  // Music that already plays goes on undisturbed.
  if (scene.music && !app.library.playlist.empty() && !sound.is_track_playing("music")) {
    play_music_track(app, app.music_index.value_or(0));
  }
}

void end_break(App& app) {
  const bool music = engine_snapshot(*app.engine).brk.music;
  hide_break_screen(*app.engine);
  AudioEngine& sound = *app.engine->sound;
  sound.update_controls([](Controls& c) { c.break_mute_mic = false; });
  // Also resumes a recording the operator paused by hand.
  if (app.recording_session) set_encoder_paused(*app.recording_session, false);
  if (music) sound.stop_track("music", kMusicFadeOutS);
}

void play_music_track(App& app, std::size_t index) {
  if (app.library.playlist.empty()) return;
  const std::size_t at = index % app.library.playlist.size();
  app.music_index = at;
  app.engine->sound->play_track("music", app.library.playlist[at], false, false, 1.0f, kMusicFadeInS);
  if (!app.ffmpeg && !still_looking_for_ffmpeg(app)) {
    push_toast(app, "Music needs FFmpeg to play. Open Stream setup to add it.", true);
  }
}

void start_mic(App& app) {
  AudioEngine& sound = *app.engine->sound;
  if (sound.get_controls().mic_on && !app.microphone_applied) {
    sound.set_microphone_device(app.settings.mic_device);
    app.microphone_applied = true;
  }
}

void open_microphone(App& app) {
  app.engine->sound->set_microphone_device(app.settings.mic_device);
  app.microphone_applied = true;
}

}  // namespace vesperine
