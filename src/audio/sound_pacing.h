// How the stream bus's sound is paced into an encoder, beside the pictures'
// rules (stream/picture_pacing.h): what becomes of each block the mixer offers
// a session's sink, and where a recording keeps the blocks its FFmpeg has not
// taken yet.
//
// The words, as for the pictures: a block is *sent* into the sink's channel;
// *left out* of a live stream whose FFmpeg is a second behind on sound and on
// pictures too, so the viewers' delay stays bounded (its pictures leave the
// same time out); *owed* while the channel is full, and sent later as silence
// in its place, so what follows stays in step; *lost* past kMaxOwedBlocks
// owed. A recording's channel is emptied at once by its keeper into a
// SoundSpool (stream/sound_spool.h) however far behind its FFmpeg is, so its
// blocks are sent, and owed or lost only when the keeper itself cannot run
// for seconds; a lost block of a recording leaves the same time out of its
// pictures, so the file stays in step, and owed and lost ones are said as
// sound missing from the file.
//
// The mixer calls pace_sound_block for every sink once per block: it never
// waits and does no I/O. It lives with the mixer, below the stream code, so
// that the mixer can call it; stream/picture_pacing.h points here.
#pragma once

#include <cstdint>

#include "audio/audio_engine.h"

namespace vesperine {

inline constexpr std::int64_t kSoundBlockNs = std::int64_t{1'000'000'000} * kBlockFrames / kSampleRate;

enum class SoundFate { Skipped, Sent, LeftOut, Owed, Lost };

// Offers `block` to `sink` (under the engine's sinks lock, mixer only) and
// says what became of it. `silent` is a block of silence, sent for the owed
// ones first. `due_ns` is when the block was due on the program clock (the
// end of its 10 ms), which is when a live stream left it out.
SoundFate pace_sound_block(AudioSink& sink, const SoundBlock& block, const SoundBlock& silent,
                           std::int64_t due_ns);

// The mixer could not run for over a second and skips `skipped_ns` of its
// timeline from `from_ns` on: no sink gets any sound of it. For each stream
// the time its pictures already stand for is owed as silence, so what
// follows stays in step; the time neither its sound nor its pictures had is
// left out of both, once (audio/left_out_times.h says who decides it): a
// live stream as when it leaves time out, a recording as when it loses
// blocks (said as sound missing from the file).
void skip_sound(AudioSink& sink, std::int64_t from_ns, std::int64_t skipped_ns);

// Counts `ns` that a hold-up of the program left out of a stream, as
// skip_sound does; for the pacing when it is the one that left it out.
void count_held_up(bool live, std::int64_t ns, std::atomic<std::int64_t>& left_out_ns,
                   const std::atomic<bool>& starting, std::atomic<std::int64_t>& left_out_starting_ns,
                   std::atomic<std::uint64_t>& lost_blocks);

}  // namespace vesperine
