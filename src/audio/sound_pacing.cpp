#include "audio/sound_pacing.h"

#include <algorithm>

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

void count_held_up(bool live, std::int64_t ns, std::atomic<std::int64_t>& left_out_ns,
                   const std::atomic<bool>& starting, std::atomic<std::int64_t>& left_out_starting_ns,
                   std::atomic<std::uint64_t>& lost_blocks) {
  if (ns <= 0) return;
  left_out_ns.fetch_add(ns, std::memory_order_release);
  if (live) {
    if (starting.load(std::memory_order_acquire)) left_out_starting_ns.fetch_add(ns, std::memory_order_release);
  } else {
    lost_blocks.fetch_add(static_cast<std::uint64_t>((ns + kSoundBlockNs / 2) / kSoundBlockNs),
                          std::memory_order_relaxed);
  }
}

void skip_sound(AudioSink& sink, std::int64_t from_ns, std::int64_t skipped_ns) {
  if (!sink.running->load(std::memory_order_acquire) || sink.paused->load(std::memory_order_acquire)) return;
  const LeftOutTimes::Skip skip = sink.left_out_times->skip(from_ns, skipped_ns);
  // The time the pictures hold is owed as silence, sent before the next
  // block; past the owed limit it is lost, as a block is.
  const auto silent = static_cast<std::uint64_t>((skip.silence_ns + kSoundBlockNs / 2) / kSoundBlockNs);
  const std::uint64_t owed = std::min(silent, kMaxOwedBlocks - std::min(sink.pending, kMaxOwedBlocks));
  sink.pending += owed;
  sink.silenced_blocks->fetch_add(owed, std::memory_order_relaxed);
  if (silent > owed) {
    sink.lost_blocks->fetch_add(silent - owed, std::memory_order_relaxed);
    if (!sink.live) {
      sink.left_out_ns->fetch_add(static_cast<std::int64_t>(silent - owed) * kSoundBlockNs, std::memory_order_release);
    }
  }
  count_held_up(sink.live, skip.left_out_ns, *sink.left_out_ns, *sink.starting, *sink.left_out_starting_ns,
                *sink.lost_blocks);
}

}  // namespace vesperine
