// Sound tracks: one sound file decoded by its own FFmpeg child into 48000 Hz
// stereo float samples, read by a detached reader thread and handed to the
// mixer in chunks over a bounded channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/process.h"

namespace vesperine {

// One chunk of decoded sound: interleaved left/right samples.
using SoundChunk = std::vector<float>;

inline constexpr std::size_t kTrackChunkBytes = 38'400;   // 100 ms of f32 stereo at 48000 Hz
inline constexpr std::size_t kTrackChannelChunks = 6;

// A track's decoder slot. When the track is removed or replaced the decoder is
// taken out and killed under `mutex`, once the track has left the table and
// the table's lock is released.
struct DecoderSlot {
  std::mutex mutex;
  // guarded by mutex; absent when the decoder did not start or is already gone
  std::optional<Process> process;
};
using SharedDecoderSlot = std::shared_ptr<DecoderSlot>;

// Takes the decoder out of its slot and, when there was one, kills it (failures
// ignored) and hands it back for reaping. Locks the slot's mutex.
// Never called under the track table's lock: the kill wakes the decoder, which
// may take the caller's CPU at once to tear itself down, and a killed FFmpeg
// takes milliseconds to exit (its threads and memory are torn down). The caller
// waits for it afterwards, or drops the process, which is then reaped in the
// background.
std::optional<Process> kill_decoder(DecoderSlot& slot);

// One playing sound file, stored in the track table under its name.
// Owned by the table: touched only under AudioEngine::tracks' mutex.
struct Track {
  Receiver<SoundChunk> chunks;  // decoded sound from the track's reader
  std::deque<float> queue;      // samples received and not yet mixed
  SharedDecoderSlot process = std::make_shared<DecoderSlot>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t frames = 0;  // frames mixed so far; position = frames / 48000 s
  float gain = 0.0f;         // current fade gain
  float target = 0.0f;       // the value gain moves towards
  float step = 0.0f;         // change of gain per frame
  bool is_media = false;     // video-clip sound rather than music
  bool ended = false;        // the channel has closed
  bool stopping = false;     // fading out to removal, without a report
};

// Per-frame gain step of a fade of the given length; the length is floored at
// 0.01 s, and a length that is not a number counts as that floor.
float fade_step(float fade_s);

// The decoder's arguments (without the program itself).
std::vector<std::string> decoder_arguments(const std::string& path, bool looping);

// Turns decoder output into samples: every whole 4-byte group as a little-endian
// float, leftover bytes dropped. A value that is not finite becomes silence, so
// one damaged sample cannot poison both buses.
SoundChunk samples_from_bytes(const unsigned char* bytes, std::size_t count);

// Body of a track's reader thread. Reads chunks of up to 38,400 bytes from the
// decoder's output and sends them to the mixer until the file ends, the track
// is stopped or removed, or a read fails. After a read failure it keeps reading
// and discarding to the end of the output so the decoder never blocks on a full
// pipe. Closes the pipe before it returns.
void track_reader(Sender<SoundChunk> chunks, std::shared_ptr<std::atomic<bool>> stop, UniqueFd pipe);

}  // namespace vesperine
