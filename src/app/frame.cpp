#include "app/frame.h"

#include <algorithm>

#include "app/app.h"
#include "engine/operations.h"

namespace vesperine {

Frame read_frame(const App& app, double now) {
  Frame f;
  f.now = now;
  f.pixels_per_point = app.pixels_per_point;
  f.live = engine_snapshot(*app.engine);
  f.stats = engine_stats(*app.engine);
  const AudioEngine& sound = *app.engine->sound;
  f.meters = sound.get_meters();
  f.controls = sound.get_controls();
  f.mic_status = sound.mic_status->get();
  f.mic_listening = f.mic_status.rfind("Listening", 0) == 0;
  f.music_playing = sound.is_track_playing("music");
  if (app.live_session) {
    f.live_status = app.live_session->status_copy();
    // Pictures, as the status bar's "dropped" is read: the live sound is
    // counted apart.
    f.live_dropped = app.live_session->picture_losses().lost;
    // What the start left out is no sign of a computer that cannot keep up.
    f.live_left_out_s = seconds_of(app.live_session->left_out_after_start());
  }
  if (app.recording_session) {
    f.recording_status = app.recording_session->status_copy();
    f.recording_paused = app.recording_session->paused->load();
    f.recording_dropped = app.recording_session->lost_items();
  }
  if (!app.saving_recordings.empty()) {
    const StreamStatus status = app.saving_recordings.front().session->status_copy();
    RecordingSaving& saving = f.saving_recording.emplace();
    saving.done_s = seconds_of(status.out_time);
    saving.total_s = seconds_of(status.stream_at_stop);
    if (status.working_at) saving.quiet_s = std::max(0.0, now - seconds_of(*status.working_at));
  }
  f.media_errors = app.players().media_errors();
  return f;
}

}  // namespace vesperine
