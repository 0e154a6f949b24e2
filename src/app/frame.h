#pragma once
// One read of the engines per UI frame. App::update builds it once, before the
// panels are laid out; every view that only shows something reads it instead of
// taking its own copy under the engines' locks. A view that edits a shared
// record and compares (the right column's tabs, the breaks page) still takes its
// own snapshot when it edits, so it never writes back a value that another view
// changed earlier in the same frame.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "audio/audio_engine.h"
#include "engine/engine.h"
#include "model/controls.h"
#include "model/records.h"
#include "stream/encoder_session.h"

namespace vesperine {

class App;

// How far a stopped recording's FFmpeg has got with its file.
struct RecordingSaving {
  std::optional<double> done_s;   // FFmpeg's output time
  std::optional<double> total_s;  // the stream time at the stop, all it will hold
  std::optional<double> quiet_s;  // how long it has shown no sign of work
};

struct Frame {
  double now = 0.0;  // the program clock for this frame
  float pixels_per_point = 1.0f;
  LiveState live;  // what is on air, copied once
  Meters meters;
  Controls controls;  // the sound engine's switches and gains
  RenderStats stats;
  // The sessions the App holds, their status copied once.
  std::optional<StreamStatus> live_status;
  std::optional<StreamStatus> recording_status;
  bool recording_paused = false;
  // The oldest stopped recording whose FFmpeg is still finishing its file.
  std::optional<RecordingSaving> saving_recording;
  std::uint64_t live_dropped = 0;  // pictures the live stream lost (given up, or no tick came)
  double live_left_out_s = 0.0;    // time the live stream left out to stay live
  std::uint64_t recording_dropped = 0;  // the same for the running recording
  bool encoder_behind = false;     // the live or recording encoder cannot keep up (App::watch_encoders)
  std::string encoder_warning;     // what the status bar says about it, while encoder_behind
  bool live_still_starting = false;  // encoder_warning says the live stream is still starting
  std::string mic_status;          // "Listening: …", "Microphone off", a problem
  bool mic_listening = false;
  bool music_playing = false;  // the sound track "music"
  std::map<std::string, std::string> media_errors;  // by source key

  bool on_air() const { return live_status.has_value() || recording_status.has_value(); }
};

// Reads everything the frame shows, each part under its own lock.
Frame read_frame(const App& app, double now);

}  // namespace vesperine
