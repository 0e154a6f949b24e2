#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/thread_name.h"
#include "audio/sound_pacing.h"

namespace vesperine {
namespace {

// Drops the oldest samples of a ring that has grown past its limit, keeping the
// newest ones: a stalled device or mixer must not build up seconds of delay.
// A device that hands over large lots at once (burst_samples) fills the ring
// that far in the normal course of things; only what lies beyond such a lot is
// a backlog.
void cut_back(SampleRing& ring) {
  auto& samples = ring.samples;
  if (samples.size() > ring_limit_samples(ring.burst_samples)) {
    samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(ring_keep_samples(ring.burst_samples)));
  }
}

// A peak that is not a number leaves the decayed level.
float next_level(float level, float peak) {
  const float decayed = level * 0.93f;
  return peak > decayed ? peak : decayed;
}

void raise_peak(float& peak, float v) {
  const float a = std::fabs(v);
  if (a > peak) peak = a;
}

std::uint64_t frames_at(std::int64_t elapsed_ns) {
  if (elapsed_ns <= 0) return 0;
  const std::int64_t secs = elapsed_ns / 1'000'000'000;
  const std::int64_t nanos = elapsed_ns % 1'000'000'000;
  const double t = (static_cast<double>(secs) + static_cast<double>(nanos) / 1e9) * kSampleRate;
  if (!(t > 0.0)) return 0;
  if (t >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

}  // namespace

float soft_clip(float s) {
  const float a = std::fabs(s);
  if (a <= 0.9f) return s;
  const float y = 0.9f + 0.1f * std::tanh(10.0f * (a - 0.9f));
  return std::copysign(y, s);
}

Mixer::Mixer(std::int64_t start_ns) : start_ns_(start_ns) {}

Meters Mixer::levels() const { return levels_; }

std::int64_t Mixer::timeline_ns(std::uint64_t frames) const {
  // Split so that no product overflows, however long the service.
  const auto secs = static_cast<std::int64_t>(frames / kSampleRate);
  const auto rest = static_cast<std::int64_t>(frames % kSampleRate);
  return start_ns_ + secs * 1'000'000'000 + rest * 1'000'000'000 / static_cast<std::int64_t>(kSampleRate);
}

std::int64_t Mixer::next_block_due_ns() const {
  // The first nanosecond at which frames_at counts the whole next block.
  const std::uint64_t frames = mixed_ + kBlockFrames;
  const std::uint64_t secs = frames / kSampleRate;
  const std::uint64_t rest = frames % kSampleRate;
  std::int64_t due = static_cast<std::int64_t>(secs) * 1'000'000'000 +
                     static_cast<std::int64_t>((rest * 1'000'000'000 + kSampleRate - 1) / kSampleRate);
  // frames_at goes through a double, which may fall a frame short at the exact instant.
  while (frames_at(due) < frames) ++due;
  return start_ns_ + due;
}

void Mixer::mix_one_block(AudioEngine& engine) {
  stream_.fill(0.0f);
  room_.fill(0.0f);
  Meters peak;

  Controls c;
  {
    std::lock_guard lock(engine.controls_mutex);
    c = engine.controls;
  }

  // Microphone: drained by one block whether or not it is heard; never to the room.
  {
    const bool heard = c.mic_on && !c.break_mute_mic;
    std::lock_guard lock(engine.mic_ring->mutex);
    auto& ring = engine.mic_ring->samples;
    for (std::size_t i = 0; i < kBlockSamples; ++i) {
      float v = 0.0f;
      if (!ring.empty()) {
        v = ring.front();
        ring.pop_front();
      } else {
        ++engine.mic_ring->missing_samples;
      }
      v *= c.mic_gain;
      if (heard) stream_[i] += v;
      raise_peak(peak.mic, v);
    }
    cut_back(*engine.mic_ring);
  }

  // Tracks: refill, fade, mix, and remove what has ended or faded out.
  {
    // Removed tracks are let go of after the table's lock: their decoders are
    // killed, then their channels close, and the killed processes are dropped
    // last, which leaves their reaping to a background waiter. The mixing path
    // never waits for a process to exit.
    std::vector<std::map<std::string, Track>::node_type> removed;
    std::unique_lock lock(engine.tracks_mutex);
    std::vector<std::string> removals;
    for (auto& [name, t] : engine.tracks) {
      while (t.queue.size() < kBlockSamples && !t.ended) {
        SoundChunk chunk;
        const RecvStatus r = t.chunks.try_recv(chunk);
        if (r == RecvStatus::Received) {
          t.queue.insert(t.queue.end(), chunk.begin(), chunk.end());
        } else {
          if (r == RecvStatus::Closed) t.ended = true;
          break;
        }
      }
      const float kind_gain = t.is_media ? c.media_gain : c.music_gain;
      const bool to_stream = t.is_media ? c.media_stream : c.music_stream;
      const bool to_room = t.is_media ? c.media_room : c.music_room;
      float& kind_peak = t.is_media ? peak.media : peak.music;
      const std::size_t n = std::min(kBlockSamples, t.queue.size());
      for (std::size_t j = 0; j < n; ++j) {
        if (j % 2 == 0) {
          if (t.gain < t.target) t.gain = std::min(t.gain + t.step, t.target);
          else if (t.gain > t.target) t.gain = std::max(t.gain - t.step, t.target);
        }
        const float v = t.queue.front() * t.gain * kind_gain;
        t.queue.pop_front();
        if (to_stream) stream_[j] += v;
        if (to_room) room_[j] += v;
        raise_peak(kind_peak, v);
      }
      t.frames += n / 2;
      if ((t.ended && t.queue.empty()) || (t.stopping && t.gain <= 0.0005f)) removals.push_back(name);
    }
    for (const std::string& name : removals) {
      auto node = engine.tracks.extract(name);
      Track& t = node.mapped();
      t.stop->store(true);
      if (!t.stopping) {
        std::lock_guard fin(engine.finished_mutex);
        engine.finished.push_back(
            FinishedTrack{name, static_cast<double>(t.frames) / static_cast<double>(kSampleRate)});
      }
      removed.push_back(std::move(node));
    }
    lock.unlock();
    // The kill wakes the decoder, which may take this CPU at once to tear itself
    // down: under the table's lock, whoever waited for it would wait for that.
    // Kill before the track's channel goes: the reader's pending read then ends at once.
    std::vector<Process> killed;
    for (auto& node : removed) {
      if (auto p = kill_decoder(*node.mapped().process)) killed.push_back(std::move(*p));
    }
    removed.clear();
  }

  // Stream bus.
  for (float& s : stream_) {
    s = soft_clip(s * c.master);
    raise_peak(peak.stream, s);
  }

  // Room bus: nothing is written while the room monitor is off.
  if (c.monitor_on) {
    for (float& r : room_) {
      r = soft_clip(r * c.room_gain);
      raise_peak(peak.room, r);
    }
    std::lock_guard lock(engine.speaker_ring->mutex);
    auto& ring = engine.speaker_ring->samples;
    ring.insert(ring.end(), room_.begin(), room_.end());
    cut_back(*engine.speaker_ring);
  }

  const SoundBlock block = std::make_shared<const std::vector<float>>(stream_.begin(), stream_.end());
  serve_sinks(engine, block, next_block_due_ns());

  levels_.mic = next_level(levels_.mic, peak.mic);
  levels_.music = next_level(levels_.music, peak.music);
  levels_.media = next_level(levels_.media, peak.media);
  levels_.stream = next_level(levels_.stream, peak.stream);
  levels_.room = next_level(levels_.room, peak.room);
}

void Mixer::serve_sinks(AudioEngine& engine, const SoundBlock& block, std::int64_t due_ns) {
  if (!silent_) silent_ = std::make_shared<const std::vector<float>>(kBlockSamples, 0.0f);
  std::lock_guard lock(engine.sinks_mutex);
  for (AudioSink& sink : engine.sinks) pace_sound_block(sink, block, silent_, due_ns);
}

std::uint64_t Mixer::wake(AudioEngine& engine, std::int64_t now_ns) {
  const std::uint64_t target = frames_at(now_ns - start_ns_);
  {
    std::lock_guard lock(engine.sinks_mutex);
    // More than a second behind: skip the lost time rather than catch it up.
    // No stream gets sound of it; each keeps in step with its pictures.
    if (target > mixed_ && target - mixed_ >= kSampleRate + 1) {
      const std::int64_t from_ns = timeline_ns(mixed_);
      mixed_ = target - kBlockFrames;
      for (AudioSink& sink : engine.sinks) skip_sound(sink, from_ns, timeline_ns(mixed_) - from_ns);
    }
    // Before any block goes out: the pacing of every stream then knows how
    // far the sound is decided, and that the mixer is not held up.
    const std::uint64_t until = target > mixed_ ? mixed_ + (target - mixed_) / kBlockFrames * kBlockFrames : mixed_;
    for (AudioSink& sink : engine.sinks) sink.left_out_times->sound_decided(timeline_ns(until));
  }
  std::uint64_t blocks = 0;
  while (mixed_ + kBlockFrames <= target) {
    mix_one_block(engine);
    mixed_ += kBlockFrames;
    ++blocks;
  }
  {
    std::lock_guard lock(engine.meters_mutex);
    engine.meters = levels_;
  }
  // Sound after silence: the window at rest knows nothing of it until told. A
  // level flickering at the bottom of the scale wakes it at most 20 times a second.
  const bool audible = meters_audible(levels_);
  constexpr std::int64_t kWakeGapNs = 50'000'000;
  if (audible && !audible_) {
    if (now_ns - woke_ui_ns_ >= kWakeGapNs) {
      woke_ui_ns_ = now_ns;
      engine.wake_for_meters();
      audible_ = true;
    }  // else at a later wake-up
  } else {
    audible_ = audible;
  }
  return blocks;
}

void run_mixer(std::shared_ptr<AudioEngine> engine) {
  name_this_thread("mixer");
  Mixer mixer(clock_nanoseconds());
  // Waking before a block is due would only publish the same meters again.
  constexpr std::int64_t kBlockNs = 1'000'000'000LL * kBlockFrames / kSampleRate;
  for (;;) {
    const std::int64_t wait_ns = std::clamp<std::int64_t>(mixer.next_block_due_ns() - clock_nanoseconds(), 0, kBlockNs);
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait_ns));
    mixer.wake(*engine, clock_nanoseconds());
  }
}

}  // namespace vesperine
