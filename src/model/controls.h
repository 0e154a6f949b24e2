// The sound engine's mixer settings. The mixer copies the whole record at the
// start of every block; the UI edits a working copy and hands it back when
// `same_record` says it changed.
#pragma once

namespace vesperine {

struct Controls {
  bool mic_on = true;           // the microphone reaches the stream bus
  float mic_gain = 1.0f;
  float music_gain = 0.7f;
  float media_gain = 0.9f;      // video-clip sound
  float master = 1.0f;          // stream bus, before its soft clip
  bool monitor_on = true;       // the room bus plays on the room speakers
  bool break_mute_mic = false;  // set while a break keeps the microphone off the stream
  bool music_stream = true;
  bool media_stream = true;
  bool music_room = true;
  bool media_room = true;
  float room_gain = 1.0f;       // room bus, before its soft clip
  friend bool operator==(const Controls&, const Controls&) = default;
};

}  // namespace vesperine
