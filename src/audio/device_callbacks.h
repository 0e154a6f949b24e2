// The data callbacks of the microphone and room-speaker streams: they convert
// between a device's own rate, channel count and sample format and the
// engine's 48000 Hz interleaved stereo float rings.
//
// Runs on the device layer's stream threads: no I/O, no waiting except the
// short ring lock, allocation only when a queue has to grow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "audio/audio_engine.h"
#include "audio/resample.h"
#include "platform/audio_backend.h"
#include "platform/clock.h"

namespace vesperine {

// Microphone side: device frames into held stereo frames. Channel 0 is left,
// channel 1 right; a mono device is heard on both; further channels are ignored.
template <class T>
void hold_input_frames(std::span<const T> data, unsigned channels, Resampler& resampler) {
  const std::size_t step = channels == 0 ? 1 : channels;
  for (std::size_t i = 0; i + step <= data.size(); i += step) {
    const float left = sample_to_float(data[i]);
    const float right = step >= 2 ? sample_to_float(data[i + 1]) : left;
    resampler.held_frames.push_back({left, right});
  }
}

// Appends every frame the resampler can produce to the ring (caller holds its lock).
inline void drain_resampler(Resampler& resampler, std::deque<float>& ring) {
  while (auto frame = resampler.next_frame()) {
    ring.push_back(frame->left);
    ring.push_back(frame->right);
  }
}

// Held frames an output buffer of `frames` device frames needs before it can
// be produced without running dry: ceil(frames x advance) + 2, saturating.
inline std::size_t output_frames_needed(std::size_t frames, double advance) {
  const double want = std::ceil(static_cast<double>(frames) * advance);
  std::size_t need = 0;
  if (want >= 1.8e19) {
    need = static_cast<std::size_t>(-1) - 2;
  } else if (want > 0.0) {  // false for NaN and negatives
    need = static_cast<std::size_t>(want);
  }
  return need + 2;
}

// Moves ring samples into held frames until `need` are held (caller holds the
// ring lock). A lone last sample has no partner and is discarded.
inline void pull_ring_frames(std::deque<float>& ring, std::size_t need, Resampler& resampler) {
  while (resampler.held_frames.size() < need && !ring.empty()) {
    const float left = ring.front();
    ring.pop_front();
    if (ring.empty()) break;
    const float right = ring.front();
    ring.pop_front();
    resampler.held_frames.push_back({left, right});
  }
}

// Fills a device buffer from the resampler; silence where it runs dry. Mono
// gets the average of left and right; beyond two channels, silence.
template <class T>
void write_output_frames(std::span<T> out, unsigned channels, Resampler& resampler) {
  const std::size_t step = channels == 0 ? 1 : channels;
  for (std::size_t i = 0; i < out.size(); i += step) {
    const StereoFrame f = resampler.next_frame().value_or(StereoFrame{});
    const std::size_t end = std::min(out.size(), i + step);
    if (step == 1) {
      out[i] = float_to_sample<T>((f.left + f.right) * 0.5f);
      continue;
    }
    for (std::size_t k = i; k < end; ++k) {
      const std::size_t ch = k - i;
      out[k] = float_to_sample<T>(ch == 0 ? f.left : ch == 1 ? f.right : 0.0f);
    }
  }
}

// How far a microphone runs ahead of real time. Most devices hand over a few
// milliseconds at a time, but some deliver up to seconds at once and then
// nothing until the next lot: sources with a fixed long latency, the monitor of
// a sink that runs at a long latency, any device whose sound-server thread was
// held up on a loaded machine. Samples beyond what the time since the last
// delivery accounts for count as ahead; they leak away 1 % faster than real
// time, so a device whose clock runs a little fast never adds up to a lot.
// The largest lot fades over tens of seconds once the device stops sending
// such lots.
class BurstMeter {
 public:
  // Records `samples` engine samples arriving at now_ns; returns the largest
  // lot seen lately, in samples (even, so a ring cut to it keeps left and
  // right in place).
  std::size_t add(std::size_t samples, std::int64_t now_ns) {
    if (last_ns_) {
      const double gap_s = static_cast<double>(std::max<std::int64_t>(now_ns - *last_ns_, 0)) / 1e9;
      ahead_ = std::max(0.0, ahead_ - gap_s * kLeakSamplesPerSecond);
      largest_ *= std::exp(-gap_s / kFadeSeconds);
    }
    last_ns_ = now_ns;
    ahead_ += static_cast<double>(samples);
    largest_ = std::max(largest_, ahead_);
    return static_cast<std::size_t>(largest_) & ~std::size_t{1};
  }

 private:
  static constexpr double kLeakSamplesPerSecond = 48000.0 * 2 * 1.01;
  static constexpr double kFadeSeconds = 20.0;
  double ahead_ = 0.0;    // samples delivered beyond real time in the current lot
  double largest_ = 0.0;  // the largest lot, fading
  std::optional<std::int64_t> last_ns_;
};

// State owned by one microphone stream's callback.
template <class T>
struct InputCallback {
  Resampler resampler;
  unsigned channels;
  SharedSampleRing ring;
  BurstMeter burst;

  void operator()(std::span<const T> data) {
    hold_input_frames(data, channels, resampler);
    const std::int64_t now_ns = clock_nanoseconds();
    std::lock_guard lock(ring->mutex);
    const std::size_t before = ring->samples.size();
    drain_resampler(resampler, ring->samples);
    // Tells the mixer how large a lot this device hands over, so it keeps one whole.
    ring->burst_samples = burst.add(ring->samples.size() - before, now_ns);
  }
};

// State owned by one room-speaker stream's callback.
template <class T>
struct OutputCallback {
  Resampler resampler;
  unsigned channels;
  SharedSampleRing ring;

  void operator()(std::span<T> out) {
    const std::size_t frames = out.size() / (channels == 0 ? 1 : channels);
    const std::size_t need = output_frames_needed(frames, resampler.advance);
    {
      std::lock_guard lock(ring->mutex);
      pull_ring_frames(ring->samples, need, resampler);
    }
    write_output_frames(out, channels, resampler);
  }
};

// The microphone callback for an accepted format (I16, I32, U16, F32) with
// fresh state: advance = device rate / 48000. Empty for any other format.
InputDataCallback make_input_callback(const StreamConfig& config, SharedSampleRing mic_ring);
// The room-speaker callback with fresh state: advance = 48000 / device rate.
OutputDataCallback make_output_callback(const StreamConfig& config, SharedSampleRing speaker_ring);

// Whether the device callbacks handle the format.
bool is_accepted_sample_format(SampleFormat format);

}  // namespace vesperine
