#pragma once
// The live previews' reduction: every step-th pixel of every step-th row, made
// opaque. Cheap on purpose (no filtering), since the UI thread runs it for each
// new camera frame while the Cameras & screens view is shown.

#include <cstdint>

#include "engine/services.h"

namespace vesperine {

// A picture for the GUI of (width / step) x (height / step) pixels taking the
// pixel at column x * step of row y * step (step 0 counts as 1). A frame whose
// pixels are shorter than its size says gives an empty picture.
RgbaFrame downsample_rgba(const RgbaFrame& frame, std::uint32_t step);

// The same into `out`, reusing its buffer: a caller that reduces frame after
// frame of the same size allocates and clears nothing.
void downsample_rgba_into(const RgbaFrame& frame, std::uint32_t step, RgbaFrame& out);

}  // namespace vesperine
