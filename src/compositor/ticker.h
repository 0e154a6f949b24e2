// The ticker strip along the bottom of the picture: a label box reading
// "UPDATES" and the ticker text scrolling right to left behind it, repeated
// end to end. The drawing step is declared in layers.h; these are its sums.
#pragma once

#include "canvas/canvas.h"

namespace vesperine {

inline constexpr Color kTickerText{240, 240, 248};
inline constexpr float kTickerMinSpeed = 10.0f;  // pixels per second at 720 lines
inline constexpr const char* kTickerLabel = "UPDATES";

// Pixels per second at the picture-height scale s: the speed, never below the floor, times s.
double ticker_speed(float speed, float s);

// How far the text has scrolled, modulo the item width. Worked in double
// precision: after hours on air the product of time and speed is far beyond
// the whole-pixel resolution of a float, and the text would jump in steps.
double ticker_offset(double t, double t0, double pixels_per_second, double item_width);

}  // namespace vesperine
