// Streaming destinations: the service presets, which destinations go live, their
// publish addresses, and the connection check of Stream setup.
//
// The destination record itself belongs to the saved settings; everything here
// works on any record with the fields service, name, server, key and enabled, so
// this module does not depend on how the settings are stored.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

struct DestinationPreset {
  std::string_view id;
  std::string_view label;
  std::string_view server;  // default address; empty when each channel has its own
  std::string_view steps;   // where to find the stream key
  std::string_view note;
  std::uint32_t max_kbps;
  std::array<std::uint8_t, 3> color;  // R, G, B
  bool fixed_server;
};

extern const std::array<DestinationPreset, 10> kDestinationPresets;

// The preset of a service id (exact, case-sensitive); anything else gives "custom".
const DestinationPreset& destination_preset(std::string_view service);

// ---- Pure rules on the fields ----

// Switched on, a key that is not blank, "://" somewhere in the server as stored,
// and nothing that destination_address_problem finds wrong.
bool is_live_destination(bool enabled, std::string_view server, std::string_view key);

// The server as it should be kept: a whole address pasted or typed after a scheme
// already in the field ("rtmp://" + "rtmp://host/live") keeps only the pasted
// one. Anything else comes back as it was, blanks around it included (a blank at
// the end keeps a fixed service's address open for editing).
std::string settled_server_address(std::string_view server);
// What makes a server no address, in plain words: no scheme, a second scheme
// after the first ("rtmp://rtmp://..."), a second address anywhere after it
// (another "://"), a scheme other than rtmp, rtmps and srt (in any case), or no
// host name. Nothing when it is fine, and nothing for a blank server (a field
// still waiting for its address).
std::optional<std::string> server_address_problem(std::string_view server);
// server_address_problem, else a server that already ends with the key, which
// would go out twice. The text never holds the key.
std::optional<std::string> destination_address_problem(std::string_view server, std::string_view key);
// Trimmed server with its scheme in lower case, then "/" (unless it already
// ends with one) and the trimmed key.
std::string publish_address(std::string_view server, std::string_view key);

template <class D>
concept DestinationRecord = requires(const D& d) {
  { d.name } -> std::convertible_to<std::string_view>;
  { d.server } -> std::convertible_to<std::string_view>;
  { d.key } -> std::convertible_to<std::string_view>;
  { d.enabled } -> std::convertible_to<bool>;
};

template <DestinationRecord D>
bool live_destinations(const D& d) {
  return is_live_destination(d.enabled, d.server, d.key);
}

template <DestinationRecord D>
std::vector<D> collect_live_destinations(const std::vector<D>& list) {
  std::vector<D> out;
  for (const auto& d : list)
    if (live_destinations(d)) out.push_back(d);
  return out;
}

template <DestinationRecord D>
std::vector<std::string> destination_names(const std::vector<D>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.emplace_back(d.name);
  return out;
}

std::string trimmed_key(std::string_view key);

template <DestinationRecord D>
std::vector<std::string> live_destination_keys(const std::vector<D>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(trimmed_key(d.key));
  return out;
}

template <DestinationRecord D>
std::string destination_url(const D& d) {
  return publish_address(d.server, d.key);
}

template <DestinationRecord D>
std::vector<std::string> destination_urls(const std::vector<D>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(destination_url(d));
  return out;
}

// ---- Connection check ----

struct DestinationCheck {
  std::uint64_t index = 0;  // the destination's place in the list
  bool ok = false;          // a success text, else an error text
  std::string text;
  bool tested = true;       // false: nothing could be tested (SRT); neither a pass nor a failure
  std::string server{};     // the address as it was checked (set by whoever asked)
};

// The check's outcome for an SRT address, which it does not test.
inline constexpr std::string_view kSrtNotChecked =
    "An SRT address cannot be checked before going live, so it is used as typed";

// "Could not reach {host}:{port}: {error}".
std::string reach_error_message(std::string_view host, std::uint16_t port, std::string_view error);

// The host and port the check would try, or the outcome when it needs no
// network (a bad address, or SRT).
struct CheckTarget {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<DestinationCheck> parse_check_target(std::string_view server, CheckTarget& target);

// Checks that the server's host answers on its port: tries every address the
// name resolves to, all within timeout_ms. Sends nothing and never uses the key.
// Blocks: Stream setup runs it as a background job.
DestinationCheck check_destination(std::uint64_t index, std::string_view server, int timeout_ms = 5000);

}  // namespace vesperine
