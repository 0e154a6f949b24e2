#pragma once
// The output monitors' and output windows' own state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>

#include "engine/services.h"

namespace vesperine {

struct OutputsState {
  // Snapshot files chosen but still being written: a second snapshot in the same
  // second takes the next free name instead of overwriting the first.
  std::set<std::filesystem::path> snapshots_pending;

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
