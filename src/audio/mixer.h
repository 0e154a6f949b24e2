// The "mixer" thread: mixes microphone, music and clip sound into the stream bus
// (to every audio sink) and the room bus (to the speaker ring) in blocks of 480
// frames, paced by the program clock, and keeps the level meters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/audio_engine.h"

namespace vesperine {

// The soft clip that ends both buses: unchanged up to 0.9, then a tanh knee
// joining at the same slope and approaching 1.0.
float soft_clip(float s);

// The mixer's own state, none of it shared. Usable without the thread: tests
// and the benchmark call mix_one_block and wake directly.
class Mixer {
 public:
  // start_ns: the program-clock reading that is the timeline's zero.
  explicit Mixer(std::int64_t start_ns);

  // Mixes the next block of the timeline into the engine (tracks, rings, sinks,
  // finished list); does not advance the timeline and does not publish meters.
  void mix_one_block(AudioEngine& engine);

  // One wake-up at program-clock time now_ns: mixes every block that is due
  // (skipping ahead when more than a second behind), then publishes the meters.
  // Returns the number of blocks mixed.
  std::uint64_t wake(AudioEngine& engine, std::int64_t now_ns);

  std::uint64_t mixed_frames() const { return mixed_; }
  // Program-clock time at which the next block is due.
  std::int64_t next_block_due_ns() const;
  // The meter levels as they stand (mic, music, media, stream, room).
  Meters levels() const;

 private:
  void serve_sinks(AudioEngine& engine, const SoundBlock& block, std::int64_t due_ns);
  // The program-clock moment `frames` into the timeline.
  std::int64_t timeline_ns(std::uint64_t frames) const;

  const std::int64_t start_ns_;
  std::uint64_t mixed_ = 0;
  std::array<float, kBlockSamples> stream_{};
  std::array<float, kBlockSamples> room_{};
  Meters levels_;
  bool audible_ = false;               // levels_ showed sound at the last wake-up
  std::int64_t woke_ui_ns_ = 0;        // when the window was last woken for the meters
  SoundBlock silent_;  // made once, sent in place of owed blocks
};

// Body of the thread named "mixer": wakes when the next block is due (every
// 10 ms); never returns.
[[noreturn]] void run_mixer(std::shared_ptr<AudioEngine> engine);

}  // namespace vesperine
