#pragma once
// The output monitors' and output windows' own state.

namespace vesperine {

struct OutputsState {};

}  // namespace vesperine
