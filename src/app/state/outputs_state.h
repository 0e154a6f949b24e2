#pragma once
// The output monitors' and output windows' own state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "engine/services.h"

namespace vesperine {

// Snapshot files named but still being written, shared with the jobs that name
// and write them: a second snapshot in the same second takes the next free name
// instead of overwriting the first.
struct SnapshotNames {
  std::mutex mutex;
  std::set<std::filesystem::path> taken;  // guarded by mutex
};

struct OutputsState {
  std::shared_ptr<SnapshotNames> snapshot_names = std::make_shared<SnapshotNames>();
  std::size_t snapshots_pending = 0;  // snapshot jobs whose answer has not been applied

  // The pictures last uploaded (screen, stream), kept to tell the compositor's
  // re-render of an unchanged scene from a real change; when the last one came;
  // how many different pictures were taken.
  std::array<StreamPicture, 2> uploaded;
  std::uint32_t uploaded_width = 0;
  double picture_at_s = -1.0e9;
  std::uint64_t pictures_taken = 0;
  std::array<bool, 2> behind{};  // a newer picture than the texture holds waits for its upload
  // Per output window: the picture (pictures_taken) it drew last, and how many
  // different pictures it has drawn.
  std::array<std::uint64_t, 2> window_picture{};
  std::array<std::uint64_t, 2> window_pictures{};
};

}  // namespace vesperine
