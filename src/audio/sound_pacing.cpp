#include "audio/sound_pacing.h"

namespace vesperine {

SoundFate pace_sound_block(AudioSink& sink, const SoundBlock& block, const SoundBlock& silent,
                           std::int64_t due_ns) {
  if (!sink.running->load(std::memory_order_acquire) || sink.paused->load(std::memory_order_acquire)) {
    return SoundFate::Skipped;
  }
  if (sink.live && sink.sender.size() >= kLiveSoundBacklogBlocks &&
      sink.pictures_behind->load(std::memory_order_acquire)) {
    // The live encoder is a second behind: this moment is left out of the
    // live stream rather than reach the viewers later and later. While
    // FFmpeg is still starting that is the start's, not a computer that
    // cannot keep up.
    sink.left_out_ns->fetch_add(kSoundBlockNs, std::memory_order_release);
    sink.left_out_times->add(due_ns, kSoundBlockNs);
    if (sink.starting->load(std::memory_order_acquire)) {
      sink.left_out_starting_ns->fetch_add(kSoundBlockNs, std::memory_order_release);
    }
    return SoundFate::LeftOut;
  }
  while (sink.pending > 0 && sink.sender.try_send(silent) == SendStatus::Sent) --sink.pending;
  if (sink.pending == 0 && sink.sender.try_send(block) == SendStatus::Sent) return SoundFate::Sent;
  if (sink.pending < kMaxOwedBlocks) {
    ++sink.pending;
    sink.silenced_blocks->fetch_add(1, std::memory_order_relaxed);
    return SoundFate::Owed;
  }
  sink.lost_blocks->fetch_add(1, std::memory_order_relaxed);
  // A recording leaves the lost moment out of its pictures too, so the file
  // stays in step; the live stream's pictures go on as they were.
  if (!sink.live) sink.left_out_ns->fetch_add(kSoundBlockNs, std::memory_order_release);
  return SoundFate::Lost;
}

void skip_sound(AudioSink& sink, std::uint64_t frames, std::int64_t due_ns) {
  if (!sink.running->load(std::memory_order_acquire) || sink.paused->load(std::memory_order_acquire)) return;
  const auto ns = static_cast<std::int64_t>(frames * 1'000'000'000 / kSampleRate);
  sink.left_out_ns->fetch_add(ns, std::memory_order_release);
  if (sink.live) {
    sink.left_out_times->add(due_ns, ns);
    if (sink.starting->load(std::memory_order_acquire)) {
      sink.left_out_starting_ns->fetch_add(ns, std::memory_order_release);
    }
  } else {
    sink.lost_blocks->fetch_add((frames + kBlockFrames / 2) / kBlockFrames, std::memory_order_relaxed);
  }
}

}  // namespace vesperine
