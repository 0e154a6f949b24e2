// Lengths, easing and fade durations shared by every layer of the output
// pictures, so that the background, the slide text, the on-air graphics, the
// ticker and the break screen all move on the same curve and the same clock.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "canvas/canvas.h"
#include "model/records.h"

namespace vesperine {

// Every length of the layers is given at a picture height of 720 and scaled.
inline constexpr float kUnitHeight = 720.0f;
inline float unit_scale(std::uint32_t picture_height) { return static_cast<float>(picture_height) / kUnitHeight; }

// ---- Fade and transition durations, seconds ----
inline constexpr double kTransitionSeconds = 0.6;     // background and slide transitions
inline constexpr double kPipFadeSeconds = 0.6;        // second source fading in
inline constexpr double kClearViewSeconds = 0.5;      // clear view in and out
inline constexpr double kBlackSeconds = 0.5;          // fade to black and back
inline constexpr double kGraphicFadeSeconds = 0.55;   // title card, lower third, captions window, logo, ticker
inline constexpr double kCaptionOpacitySeconds = 0.3; // captions' own opacity inside their window
inline constexpr double kBreakFadeSeconds = 0.8;      // break screen

// ---- Named colours ----
inline constexpr Color kAmber{224, 178, 82};
inline constexpr Color kInk{16, 18, 28};
inline constexpr Color kWhite{255, 255, 255};
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kDefaultGradientA{28, 32, 58};
inline constexpr Color kDefaultGradientB{92, 52, 74};
inline constexpr Color kSideBackdropA{12, 14, 22};
inline constexpr Color kSideBackdropB{40, 30, 52};

// clamp that turns NaN into the lower bound: a damaged time must not poison a blend.
inline float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
inline double clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// The one easing curve: 1 - (1 - clamp(x, 0, 1))^3.
inline float ease_out(float x) {
  const float u = 1.0f - clamp01(x);
  return 1.0f - u * u * u;
}
inline float ease_out(double x) { return ease_out(static_cast<float>(clamp01(x))); }

// Linear progress of a Showable's fade of d seconds at time t: rises 0 -> 1
// after it was shown, falls 1 -> 0 after it was hidden. The time difference is
// taken in double precision so late program times keep their resolution.
inline float show_progress(const Showable& show, double d, double t) {
  const float p = static_cast<float>(clamp01((t - show.t0) / d));
  return show.visible ? p : 1.0f - p;
}

// A graphic is considered at all only while shown or still fading out.
inline bool in_fade_window(const Showable& show, double d, double t) { return show.visible || t - show.t0 < d; }

// The Where flag of the output being drawn: screen for 0, stream for 1.
inline bool placed_on(const Where& where, int index) { return index == 0 ? where.screen : where.stream; }

}  // namespace vesperine
