/*
 * Resamples stereo sound by linear interpolation: each call blends two neighbouring held frames,
 * moves the fractional position on by advance and drops the frames passed, so position stays
 * relative to the front.
 */
#include "audio/resample.h"

#include <algorithm>
#include <cmath>

namespace vesperine {

namespace {
// floor(x) as an index; negative (or NaN) positions count as 0.
std::size_t floor_index(double x) {
  const double f = std::floor(x);
  if (!(f > 0.0)) return 0;
  if (f >= 1.8e19) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(f);
}
}  // namespace

std::optional<StereoFrame> Resampler::next_frame() {
  const std::size_t i = floor_index(position);
  // Blending needs a right-hand neighbour; without one, position stays put and a later call can
  // resume there.
  if (i + 1 >= held_frames.size()) return std::nullopt;
  const StereoFrame a = held_frames[i];
  const StereoFrame b = held_frames[i + 1];
  const float frac = static_cast<float>(position - static_cast<double>(i));
  position += advance;
  const std::size_t n = floor_index(position);
  if (n > 0) {
    // A large advance can overshoot what is held: with 2 frames and position 3.5, 2 are dropped
    // and 1.5 carries over to frames still to come.
    const std::size_t drop = std::min(n, held_frames.size());
    held_frames.erase(held_frames.begin(), held_frames.begin() + static_cast<std::ptrdiff_t>(drop));
    position -= static_cast<double>(drop);
  }
  return StereoFrame{a.left + frac * (b.left - a.left), a.right + frac * (b.right - a.right)};
}

}  // namespace vesperine
