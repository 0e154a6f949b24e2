#pragma once
// The centre strip's own state: the slides grid and the strip around the
// monitors keep here what they need between frames for themselves.

namespace vesperine {

struct CentreState {};

}  // namespace vesperine
