/*
 * Passes requests and results between callers and two detached threads. Setters and stop_track
 * only change shared state under a short lock, and the mixer acts on it at a later block; device
 * choices travel as queued commands to the audio-devices thread instead. Meters and finished-track
 * reports come back the same way and are read as copies or emptied out. Until start has run,
 * device choices have nowhere to go, while settings, tracks and sinks can already be changed.
 */
#include "audio/audio_engine.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/mixer.h"
#include "platform/thread_name.h"

namespace vesperine {

// The channel holds 400 blocks of 10 ms, so 4 s of sound can wait for a slow encoder. `running`
// starts out false, so a sink added at once is offered nothing until its session sets the flag.
AudioSinkEnds make_audio_sink(std::uint64_t id, bool live) {
  auto [sender, receiver] = make_channel<SoundBlock>(kSinkChannelBlocks);
  AudioSinkEnds ends;
  ends.sink.sender = std::move(sender);
  ends.sink.id = id;
  ends.sink.live = live;
  ends.blocks = std::move(receiver);
  return ends;
}

AudioEngine::AudioEngine(SharedFfmpegLocation location) : ffmpeg_path(std::move(location)) {}

std::shared_ptr<AudioEngine> AudioEngine::create(SharedFfmpegLocation location) {
  return std::make_shared<AudioEngine>(std::move(location));
}

void AudioEngine::start(const std::shared_ptr<AudioEngine>& engine, std::optional<std::string> speaker_device) {
  // The mixer keeps the block alive for the rest of the process.
  try {
    std::thread([engine] { run_mixer(engine); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs on without sound mixing.
  }

  auto [sender, receiver] = make_unbounded_channel<DeviceCommand>();
  {
    std::lock_guard lock(engine->device_commands_mutex);
    // Copied, not moved, because the local sender is used again below. This stored copy keeps the
    // command channel open after start returns; the device thread ends once no sender is left.
    engine->device_commands = sender;
  }
  try {
    // Captures the rings and status texts one by one rather than the engine, so this thread does
    // not keep the engine, and with it the stored sender, alive.
    std::thread([commands = std::move(receiver), mic_ring = engine->mic_ring, speaker_ring = engine->speaker_ring,
                 mic_status = engine->mic_status, speaker_status = engine->speaker_status]() mutable {
      name_this_thread("audio-devices");
      run_audio_devices(std::move(commands), std::move(mic_ring), std::move(speaker_ring), std::move(mic_status),
                        std::move(speaker_status));
    }).detach();
  } catch (const std::system_error&) {
    // Commands then go nowhere; the status texts keep their first words.
  }
  // No microphone command is sent here, so the microphone stays closed until set_microphone_device
  // is called.
  sender.try_send(SetSpeakers{std::move(speaker_device)});
}

void AudioEngine::set_microphone_device(std::string name) {
  std::lock_guard lock(device_commands_mutex);
  if (device_commands) device_commands->try_send(SetMicrophone{std::move(name)});
}

void AudioEngine::set_speaker_device(std::optional<std::string> name) {
  std::lock_guard lock(device_commands_mutex);
  if (device_commands) device_commands->try_send(SetSpeakers{std::move(name)});
}

void AudioEngine::stop_track(const std::string& name, float fade_s) {
  std::lock_guard lock(tracks_mutex);
  auto it = tracks.find(name);
  if (it == tracks.end()) return;
  // Only marks the track; it stays in the table while it fades. Meanwhile is_track_playing already
  // says false, but track_position and track_names still report it.
  it->second.target = 0.0f;
  it->second.step = fade_step(fade_s);
  it->second.stopping = true;
}

bool AudioEngine::is_track_playing(const std::string& name) const {
  std::lock_guard lock(tracks_mutex);
  auto it = tracks.find(name);
  return it != tracks.end() && !it->second.stopping;
}

std::optional<double> AudioEngine::track_position(const std::string& name) const {
  std::lock_guard lock(tracks_mutex);
  auto it = tracks.find(name);
  if (it == tracks.end()) return std::nullopt;
  // For example, 72000 frames give 1.5 s.
  return static_cast<double>(it->second.frames) / static_cast<double>(kSampleRate);
}

std::vector<std::string> AudioEngine::track_names() const {
  std::vector<std::string> names;
  std::lock_guard lock(tracks_mutex);
  for (const auto& [name, track] : tracks) names.push_back(name);
  return names;
}

std::vector<FinishedTrack> AudioEngine::take_finished_tracks() {
  std::lock_guard lock(finished_mutex);
  // Leaves an empty list behind, so each report is handed out once, to whichever caller comes
  // first.
  return std::exchange(finished, {});
}

void AudioEngine::add_audio_sink(AudioSink sink) {
  std::lock_guard lock(sinks_mutex);
  sinks.push_back(std::move(sink));
}

void AudioEngine::remove_audio_sink(std::uint64_t id) {
  std::vector<AudioSink> removed;  // their channels close outside the lock
  {
    std::lock_guard lock(sinks_mutex);
    // The sinks that stay keep their order; an unknown id removes nothing.
    auto keep = std::stable_partition(sinks.begin(), sinks.end(), [&](const AudioSink& s) { return s.id != id; });
    std::move(keep, sinks.end(), std::back_inserter(removed));
    sinks.erase(keep, sinks.end());
  }
}

Controls AudioEngine::get_controls() const {
  std::lock_guard lock(controls_mutex);
  return controls;
}

void AudioEngine::set_controls(const Controls& c) {
  // Replaces every field, so a get, change and set sequence can undo a change made in between;
  // update_controls does it in one step.
  std::lock_guard lock(controls_mutex);
  controls = c;
}

Meters AudioEngine::get_meters() const {
  std::lock_guard lock(meters_mutex);
  return meters;
}

bool meters_audible(const Meters& m) {
  for (float level : {m.mic, m.music, m.media, m.stream, m.room}) {
    // Strictly above: a level of exactly 0.001 counts as silence.
    if (level > kVisibleLevel) return true;
  }
  return false;
}

void AudioEngine::set_meter_wake(std::function<void()> wake) {
  std::lock_guard lock(meter_wake_mutex);
  meter_wake = std::move(wake);
}

void AudioEngine::wake_for_meters() const {
  // Called on a copy after the lock is released, so the callback may itself call set_meter_wake
  // without deadlock. A callback just replaced may therefore still run once more.
  std::function<void()> wake;
  {
    std::lock_guard lock(meter_wake_mutex);
    wake = meter_wake;
  }
  if (wake) wake();
}

}  // namespace vesperine
