#pragma once
// The Cameras & screens view's own state: tiles, preview, framing and the
// capture picker keep here what they need between frames for themselves.

namespace vesperine {

struct SourcesState {};

}  // namespace vesperine
