#pragma once
// The centre strip's own state: the slides grid and the strip around the
// monitors keep here what they need between frames for themselves.

namespace vesperine {

struct CentreState {
  float last_grid_width = 0.0f;  // the grid's width in the last frame drawn
};

}  // namespace vesperine
