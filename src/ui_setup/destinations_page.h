#pragma once
// "Where to stream": the service buttons, one card per destination (switch,
// name, server, stream key, steps, connection check, bitrate warning) and the
// summary of how many are ready and what upload that needs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/state/setup_state.h"
#include "model/records.h"
#include "stream/destinations.h"

namespace vesperine {

class App;

// What the operator asked for on the page this frame. Text fields and switches
// edit the destinations in place; everything else is carried out by
// apply_destinations.
struct DestinationsAction {
  const DestinationPreset* add = nullptr;     // a service button
  std::optional<std::size_t> remove;          // the last "Remove" clicked
  std::vector<std::size_t> check;             // "Check connection", in click order
  std::optional<std::size_t> toggle_key;      // "Show" / "Hide"
  std::optional<std::size_t> change_server;   // "Change" on a fixed address
};

// What a card shows below its fields about the connection check.
struct CardCheck {
  bool checking = false;
  std::optional<DestinationCheck> verdict;
};

// Draws the page; `ids` and `checks` run parallel to the list.
DestinationsAction destinations_page(std::vector<Destination>& list, std::uint32_t bitrate_kbps,
                                     std::optional<std::size_t> shown_key, const std::vector<std::uint64_t>& ids,
                                     const std::vector<CardCheck>& checks);
void apply_destinations(App& app, const DestinationsAction& action);

// Keeps the card ids parallel to the list: a list whose length changed behind
// the page's back gets fresh ids (and forgets the checks under way).
void sync_card_ids(SetupState& state, std::size_t count);
// The checks each card shows, from the App's verdicts and the checks under way.
std::vector<CardCheck> card_checks(const App& app);

// Draws the page from the App and carries out what was asked.
void destinations_page(App& app);

}  // namespace vesperine
