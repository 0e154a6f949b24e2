// The setters through which an output's background, slide and second source
// change, and through which "Same picture" is switched. They run inside an
// update operation, on the live state it holds under the live-state lock, and
// take no lock themselves.
//
// Each per-output setter skips a value equal to the one on air, so a repeated
// click never restarts a fade; otherwise it keeps the replaced value as the
// previous one, stamps the fade start with the program clock and stores how
// the change is animated.
#pragma once

#include <optional>

#include "model/records.h"

namespace vesperine {

// Place codes: which outputs a change goes to. While mirror is set, every place means both.
inline constexpr int kPlaceBoth = 0;
inline constexpr int kPlaceScreen = 1;  // output 0 only
inline constexpr int kPlaceStream = 2;  // output 1 only

// True when a change given with `place` reaches output `index` (0 or 1).
bool place_serves(const LiveState& live, int place, int index);

bool media_ref_eq(const MediaRef& a, const MediaRef& b);
bool background_eq(const Background& a, const Background& b);
bool slide_eq(const std::optional<Slide>& a, const std::optional<Slide>& b);

void set_background(OutputLive& out, Background value, Transition transition);
void set_slide(OutputLive& out, std::optional<Slide> value, Transition transition);
void set_pip(OutputLive& out, std::optional<Background> value, PipLayout layout);

// Apply the per-output setter to each output of the place (output 0 first), then raise version.
void set_background_on(LiveState& live, int place, const Background& value, Transition transition);
void set_slide_on(LiveState& live, int place, const std::optional<Slide>& value, Transition transition);
void set_pip_on(LiveState& live, int place, const std::optional<Background>& value, PipLayout layout);

// Stores the flag; switching it on brings the stream output to the screen
// output's picture (its look and corner-picture size and corner stay). Raises version.
void set_mirror(LiveState& live, bool on);

}  // namespace vesperine
