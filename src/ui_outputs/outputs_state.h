#pragma once
// The output monitors' and output windows' own state.

#include <filesystem>
#include <set>

namespace vesperine {

struct OutputsState {
  // Snapshot files chosen but still being written: a second snapshot in the same
  // second takes the next free name instead of overwriting the first.
  std::set<std::filesystem::path> snapshots_pending;
};

}  // namespace vesperine
