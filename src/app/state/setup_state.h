#pragma once
// The Stream setup window's own state.

#include <cstdint>
#include <map>
#include <vector>

#include "app/jobs.h"

namespace vesperine {

// The window's pages, in the order of its chips.
enum class SetupPage : std::uint8_t { Destinations = 0, Quality = 1, Sound = 2, Church = 3 };

struct SetupState {
  bool was_open = false;  // the window was drawn last frame

  // ---- Destination cards ----
  // A run-time id per destination, parallel to Settings::destinations. A
  // connection check reports to the id it was started for, so a verdict that
  // arrives after a removal lands on its own card or nowhere, never on the
  // card that moved into its place.
  std::vector<std::uint64_t> card_ids;
  std::uint64_t next_card_id = 1;
  // The check under way for each card id; a card that is checking ignores
  // further clicks on "Check connection".
  std::map<std::uint64_t, JobHandle> checks;

  // ---- FFmpeg ----
  // A probe asked for while another was still running starts when that one answers.
  bool ffmpeg_probe_wanted = false;
  // "Look again" reports once its probe has answered.
  bool look_again_wanted = false;  // asked, probe not started yet
  bool look_again_probing = false;  // its probe is the one under way

  // ---- Bibles ----
  JobHandle bible_file;  // reading and parsing an added Bible file
};

}  // namespace vesperine
