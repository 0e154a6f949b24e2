// The break screen over the chosen outputs: rotating ads with a message band
// and a "BACK IN" countdown pill, or, without ads, a calm gradient with the
// message and a large countdown. The drawing steps are declared in layers.h;
// these are the time sums they share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "canvas/canvas.h"
#include "model/records.h"

namespace vesperine {

inline constexpr Color kBreakSubLine{230, 225, 240};
inline constexpr Color kBandSubLine{200, 200, 214};
inline constexpr Color kAdBody{235, 235, 245};

inline constexpr double kMinAdSeconds = 2.0;
inline constexpr double kAdCrossFadeSeconds = 0.7;
// The longest countdown shown: 9999:59. A damaged file can hold any end time,
// and the text must stay a short, honest number rather than an overflowed one.
inline constexpr long long kMaxCountdownSeconds = 9999LL * 60 + 59;

// "MM:SS" of the time left until ends_at (minutes not limited to 59), "Starting
// now" once it has passed, none without an end time.
std::optional<std::string> countdown_text(const std::optional<double>& ends_at, double t);

// Which ad is on air `elapsed` seconds after the break was shown.
struct AdTurn {
  std::size_t index = 0;     // the ad on air
  std::size_t previous = 0;  // the ad it is fading in over, when fading
  bool fading = false;       // the first 0.7 s of a period after the first
  float fade_in = 1.0f;      // linear progress of that fade, 0..1
};
// n must be at least 1.
AdTurn ad_turn(double elapsed, float ad_seconds, std::size_t n);

// True when the break screen drawn on this output at time t replaces every
// pixel under it (shown and faded fully in: every ad and the gradient start
// with an opaque full-picture layer). What lies below it is then invisible and
// need not be drawn.
bool break_screen_covers(const BreakScene& brk, int index, double t);

}  // namespace vesperine
