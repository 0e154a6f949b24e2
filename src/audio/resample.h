// Stereo frames and the linear-interpolating resampler the device callbacks use
// to bridge a device's rate and the engine's 48000 Hz (the sample conversions
// themselves are in platform/sample_convert.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/sample_convert.h"

namespace vesperine {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
  bool operator==(const StereoFrame&) const = default;
};

// Linear interpolation over a queue of held stereo frames. `advance` is how
// many held frames one produced frame moves on: device rate / 48000 when
// turning a device's frames into the engine's, 48000 / device rate the other way.
class Resampler {
 public:
  explicit Resampler(double advance_frames) : advance(advance_frames) {}

  // The next interpolated frame, or nothing while fewer than two held frames
  // lie at and after `position` (it never looks past the last held frame).
  std::optional<StereoFrame> next_frame();

  std::deque<StereoFrame> held_frames;
  double position = 0.0;
  double advance;
};

}  // namespace vesperine
