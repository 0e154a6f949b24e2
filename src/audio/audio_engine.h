// The sound engine block: one shared AudioEngine through which the program
// reaches the mixer settings, the meters, the playing tracks, the microphone
// and room-speaker rings, the encoders' audio sinks and the device thread.
//
// Sound everywhere inside the program: 48000 Hz, two channels interleaved
// (left, then right), 32-bit float, nominally -1.0 to 1.0.
//
// Locks. Every member has its own lock, and the operations here take exactly
// one of them. Code outside the sound engine goes through these operations and
// never takes the members' locks itself. The only nesting is
//   tracks -> finished                         (mixer reporting an ended track)
//   tracks -> one track's DecoderSlot::mutex   (reading a track's decoder)
//   sinks -> a sink's LeftOutTimes             (the mixer serving or skipping)
// Nothing takes a DecoderSlot mutex or `finished` first and then `tracks`. A
// decoder is killed only after its track has left the table and `tracks` is
// released (kill_decoder).
// The mixer takes, once per block and one after another: controls, mic_ring,
// tracks, speaker_ring, sinks; after each wake-up: meters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/left_out_times.h"
#include "audio/tracks.h"
#include "engine/services.h"
#include "model/controls.h"
#include "platform/channel.h"

namespace vesperine {

inline constexpr std::uint32_t kSampleRate = 48'000;
inline constexpr std::size_t kChannels = 2;
inline constexpr std::size_t kBlockFrames = 480;                     // 10 ms
inline constexpr std::size_t kBlockSamples = kBlockFrames * kChannels;  // 960
inline constexpr std::size_t kSinkChannelBlocks = 400;
inline constexpr std::uint64_t kMaxOwedBlocks = 1000;
// The live stream's sound waits at most this long in the program (its encoder's
// own queues are kept short too): beyond it the newest moments are left out of
// the live stream, so the viewers' delay stays bounded however slow the
// encoder. Its pictures leave the same time out, as a pause does, so the two
// stay in step. A recording keeps every moment (audio/sound_pacing.h).
inline constexpr std::size_t kLiveSoundBacklogBlocks = 100;  // 1 s
// A device ring holding more than this after a block is cut back to its newest
// kRingKeepSamples; a device that delivers in lots larger than kRingKeepSamples
// moves both up (ring_limit_samples, ring_keep_samples).
inline constexpr std::size_t kRingLimitSamples = 24'000;
inline constexpr std::size_t kRingKeepSamples = 12'000;
inline std::size_t ring_keep_samples(std::size_t burst_samples) {
  return burst_samples > kRingKeepSamples ? burst_samples & ~std::size_t{1} : kRingKeepSamples;
}
inline std::size_t ring_limit_samples(std::size_t burst_samples) {
  return ring_keep_samples(burst_samples) + kRingKeepSamples;
}

// ---- Meters and reports ----

// The mixer settings are Controls (model/controls.h), copied by the mixer at the
// start of every block.

// Peak levels, linear amplitude (1.0 = full scale).
// The quietest level a meter shows (-60 dBFS, the bottom of its scale).
inline constexpr float kVisibleLevel = 0.001f;

struct Meters {
  float mic = 0.0f;     // after mic_gain, heard or not
  float music = 0.0f;   // all music after fade gain and music_gain, routed or not
  float media = 0.0f;   // all clip sound after fade gain and media_gain
  float stream = 0.0f;  // stream bus after master and the soft clip
  float room = 0.0f;    // room bus after room_gain and the soft clip

  bool operator==(const Meters&) const = default;
};

// True when some meter shows anything at all.
bool meters_audible(const Meters& meters);

// The report of a track that ended by itself (not stopped, not replaced).
struct FinishedTrack {
  std::string name;
  double seconds = 0.0;  // frames mixed / 48000

  bool operator==(const FinishedTrack&) const = default;
};

// ---- Shared with the device thread ----

// Samples at 48000 Hz, interleaved left/right.
struct SampleRing {
  std::mutex mutex;
  std::deque<float> samples;  // guarded by mutex
  // guarded by mutex: the largest lot (samples, even) the device has lately
  // handed over at once beyond real time; written by the microphone callback,
  // 0 for the speaker ring. The mixer keeps a lot this size whole when it
  // bounds the ring.
  std::size_t burst_samples = 0;
  // guarded by mutex: samples the mixer wanted and found missing (a device
  // late, or none), mixed as silence.
  std::uint64_t missing_samples = 0;
};
using SharedSampleRing = std::shared_ptr<SampleRing>;

// A status line the device thread writes and the UI shows.
struct StatusText {
  explicit StatusText(std::string initial) : text(std::move(initial)) {}
  mutable std::mutex mutex;
  std::string text;  // guarded by mutex

  std::string get() const {
    std::lock_guard lock(mutex);
    return text;
  }
  void set(std::string t) {
    std::lock_guard lock(mutex);
    text = std::move(t);
  }
};
using SharedStatusText = std::shared_ptr<StatusText>;

// Commands of the "audio-devices" thread, applied in the order sent.
// Variant index = tag: 0 SetMicrophone, 1 SetSpeakers.
struct SetMicrophone {
  std::string name;  // empty: the system's default input device
};
struct SetSpeakers {
  std::optional<std::string> name;  // absent or empty: the system's default output device
};
using DeviceCommand = std::variant<SetMicrophone, SetSpeakers>;

// ---- Stream bus to the encoders ----

// 480 frames (960 samples) of the stream bus; shared by every sink, never changed.
using SoundBlock = std::shared_ptr<const std::vector<float>>;

// One encoder session's connection to the stream bus. The session keeps its own
// references to running, paused and lost_blocks, and the receiving end of the channel.
struct AudioSink {
  Sender<SoundBlock> sender;  // channel of kSinkChannelBlocks blocks
  // Blocks are offered only while set: set by the sound-socket writer once it
  // is connected to FFmpeg, cleared when the session stops.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  // While set nothing is offered and nothing is owed.
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  // Blocks lost for good (beyond the owed ones).
  std::shared_ptr<std::atomic<std::uint64_t>> lost_blocks = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Blocks owed, each sent later as silence in its place: sound missing all the same.
  std::shared_ptr<std::atomic<std::uint64_t>> silenced_blocks = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Time left out of a live stream to keep its delay bounded, in ns: the
  // blocks not sent while kLiveSoundBacklogBlocks waited. Its pictures leave
  // the same time out. A recording's sound lost for good is left out of its
  // pictures the same way.
  std::shared_ptr<std::atomic<std::int64_t>> left_out_ns = std::make_shared<std::atomic<std::int64_t>>(0);
  // A live stream's: when that time was left out, by the blocks' due times.
  std::shared_ptr<LeftOutTimes> left_out_times = std::make_shared<LeftOutTimes>();
  // Set until FFmpeg's start is over (cleared by the session); what is left
  // out meanwhile is also counted here: the start's, not a slow computer's.
  std::shared_ptr<std::atomic<bool>> starting = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<std::int64_t>> left_out_starting_ns = std::make_shared<std::atomic<std::int64_t>>(0);
  // Set while the session's picture writer has a picture it cannot hand over
  // yet: the encoder is behind on pictures too. Sound is left out only then.
  // Clear while the writer waits for pictures: FFmpeg takes its inputs in
  // time order, so it is waiting for a picture and reads no sound until it
  // has one, and leaving out time would hold the pictures back for ever.
  std::shared_ptr<std::atomic<bool>> pictures_behind = std::make_shared<std::atomic<bool>>(true);
  std::uint64_t id = 0;       // the owning encoder session's number
  bool live = false;          // a live stream: its backlog is bounded (immutable after construction)
  std::uint64_t pending = 0;  // blocks owed as silence; mixer only; never above kMaxOwedBlocks
};

// A fresh sink for session `id` and the receiving end its encoder reads.
struct AudioSinkEnds {
  AudioSink sink;
  Receiver<SoundBlock> blocks;
};
// `live`: the sink of a live stream, whose backlog is bounded.
AudioSinkEnds make_audio_sink(std::uint64_t id, bool live = false);

// ---- The engine block ----

class AudioEngine {
 public:
  // Builds the block with its initial values; starts no thread, opens no device.
  // (The constructor is public for make_shared; use create.)
  explicit AudioEngine(SharedFfmpegLocation ffmpeg_path);
  static std::shared_ptr<AudioEngine> create(SharedFfmpegLocation ffmpeg_path);

  // Starts "mixer" and "audio-devices" and sends SetSpeakers with the room-speaker
  // name. Called once; a thread that cannot be started is skipped silently.
  static void start(const std::shared_ptr<AudioEngine>& engine, std::optional<std::string> speaker_device);

  // Device commands; dropped when the engine was never started.
  void set_microphone_device(std::string name);
  void set_speaker_device(std::optional<std::string> name);

  // Starts (or replaces) the track `name` decoding `path` with FFmpeg.
  void play_track(const std::string& name, const std::string& path, bool is_media, bool looping, float gain,
                  float fade_in_s);
  // Fades the track out over fade_s (at least 0.01 s); the mixer removes it.
  void stop_track(const std::string& name, float fade_s);
  bool is_track_playing(const std::string& name) const;
  std::optional<double> track_position(const std::string& name) const;  // seconds
  std::vector<std::string> track_names() const;  // every track, stopping ones too
  std::vector<FinishedTrack> take_finished_tracks();

  void add_audio_sink(AudioSink sink);
  void remove_audio_sink(std::uint64_t id);

  Controls get_controls() const;
  void set_controls(const Controls& c);
  // Applies `change` (which only assigns fields) to the mixer settings in one
  // step, so the mixer's next block sees all of it or none of it.
  template <typename Change>
  void update_controls(Change&& change) {
    std::lock_guard lock(controls_mutex);
    change(controls);
  }
  Meters get_meters() const;
  // Called by the mixer when the meters begin to show sound after showing none:
  // a main window at rest wakes to draw it (while they move it repaints by
  // itself). Set by the App; empty for none.
  void set_meter_wake(std::function<void()> wake);
  void wake_for_meters() const;

  // immutable after construction (the lock object is shared with the Engine)
  const SharedFfmpegLocation ffmpeg_path;

  // guarded by controls_mutex: changed by the UI, copied by the mixer per block
  mutable std::mutex controls_mutex;
  Controls controls;

  // guarded by meters_mutex: written by the mixer after each wake-up
  mutable std::mutex meters_mutex;
  Meters meters;

  // guarded by meter_wake_mutex: set by the UI thread, called by the mixer
  mutable std::mutex meter_wake_mutex;
  std::function<void()> meter_wake;

  // guarded by tracks_mutex; see the lock nesting above
  mutable std::mutex tracks_mutex;
  std::map<std::string, Track> tracks;

  // guarded by finished_mutex: appended by the mixer, emptied by take_finished_tracks
  mutable std::mutex finished_mutex;
  std::vector<FinishedTrack> finished;

  // immutable pointers; each ring has its own lock (device callbacks, mixer, device thread)
  const SharedSampleRing mic_ring = std::make_shared<SampleRing>();
  const SharedSampleRing speaker_ring = std::make_shared<SampleRing>();

  // guarded by sinks_mutex: added/removed by encoder sessions, served by the mixer
  mutable std::mutex sinks_mutex;
  std::vector<AudioSink> sinks;

  // guarded by device_commands_mutex: set by start
  mutable std::mutex device_commands_mutex;
  std::optional<Sender<DeviceCommand>> device_commands;

  // immutable pointers; texts written by the device thread, shown by the UI
  const SharedStatusText mic_status = std::make_shared<StatusText>("Microphone off");
  const SharedStatusText speaker_status = std::make_shared<StatusText>("Speakers not started");
};

// Body of the "audio-devices" thread: applies device commands in order until
// every sending end of `commands` is gone.
void run_audio_devices(Receiver<DeviceCommand> commands, SharedSampleRing mic_ring, SharedSampleRing speaker_ring,
                       SharedStatusText mic_status, SharedStatusText speaker_status);

}  // namespace vesperine
