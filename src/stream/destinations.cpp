/*
 * Turns the server address and stream key an operator typed into a plain-words complaint or a
 * publish address, and tests whether a server answers. The address rules build on one another:
 * is_live_destination asks destination_address_problem, which runs server_address_problem before
 * looking for a repeated key, and parse_check_target runs the same address test before choosing
 * the host and port that check_destination connects to. A blank server counts as no problem, so
 * callers that need an address look for "://" themselves. The functions keep no state between
 * calls.
 */
#include "stream/destinations.h"

#include <algorithm>
#include <cctype>

#include "platform/clock.h"
#include "platform/net.h"
#include "model/text_util.h"

namespace vesperine {

// "custom" must stay last, because destination_preset falls back to the last entry. The count of
// 10 is also part of the declaration in the header. An entry removed without lowering both would
// leave a blank preset at the end, and that would become the fallback.
const std::array<DestinationPreset, 10> kDestinationPresets = {{
    {"youtube", "YouTube", "rtmp://a.rtmp.youtube.com/live2",
     "Open YouTube Studio, click Create, then Go live. Choose Stream, and copy the Stream key.",
     "Turn on Auto-start in the stream settings so the broadcast begins as soon as Vesperine connects. The channel "
     "must be verified and enabled for live streaming (this can take up to 24 hours the first time).",
     9000, {230, 50, 45}, true},
    {"facebook", "Facebook", "rtmps://live-api-s.facebook.com:443/rtmp/",
     "Open Facebook, choose Live video, then Streaming software. Copy the Stream key. Pick 'Use a persistent stream "
     "key' to reuse it every Sunday.",
     "Facebook only accepts secure (rtmps) connections. Keep the bitrate at 4000 to 6000 kbps.", 6000, {24, 119, 242},
     true},
    {"twitch", "Twitch", "rtmp://live.twitch.tv/app",
     "Open the Twitch Creator Dashboard, then Settings, then Stream. Copy the Primary stream key.",
     "Twitch picks the nearest server automatically from this address.", 6000, {145, 70, 255}, true},
    {"vimeo", "Vimeo", "rtmps://rtmp-global.cloud.vimeo.com:443/live",
     "Open your Vimeo live event, choose Stream with RTMP, and copy the Stream key (and the URL if it differs).",
     "Needs a Vimeo plan that includes live streaming.", 8000, {26, 183, 234}, false},
    {"kick", "Kick", "", "Open Kick, then Settings, then Stream URL & Key. Copy both the Stream URL and the Stream key.",
     "Kick gives each channel its own server address, so paste it as shown.", 8000, {83, 252, 24}, false},
    {"x", "X (Twitter)", "",
     "Open Media Studio on X, then Producer, create a source, and copy the RTMP URL and the Stream key.",
     "The server address depends on your region, so paste it as shown.", 9000, {30, 30, 30}, false},
    {"linkedin", "LinkedIn Live", "",
     "Create a LinkedIn Live event with 'Streaming tool', then copy the Stream URL and Stream key.",
     "Each event has its own address.", 6000, {10, 102, 194}, false},
    {"instagram", "Instagram", "",
     "On a computer, open Instagram, choose Create, then Live. Copy the Stream URL and Stream key.",
     "Instagram is vertical-first; viewers on phones will see the middle of the picture.", 4000, {214, 41, 118}, false},
    {"restream", "Restream", "rtmp://live.restream.io/live",
     "Open Restream, then Settings, then Streaming setup. Copy the Stream key.",
     "Useful when your upload speed can only carry one stream: Restream copies it to many platforms.", 8000,
     {80, 90, 250}, false},
    {"custom", "Custom (RTMP)", "rtmp://",
     "Paste the server address and stream key from your provider (for example a church streaming platform, a "
     "website player or your own server).",
     "Any service that accepts RTMP or RTMPS works here.", 10000, {120, 120, 130}, false},
}};

const DestinationPreset& destination_preset(std::string_view service) {
  for (const auto& p : kDestinationPresets)
    if (p.id == service) return p;
  return kDestinationPresets.back();
}

namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kMissingHost = "The server address is missing a host name";
constexpr std::string_view kBadScheme = "The server address should start with rtmp://, rtmps:// or srt://";
constexpr std::string_view kTwoAddresses = "The server address holds two addresses: keep only one";
constexpr std::string_view kKeyOnAddress =
    "The server address already ends with the stream key: take it off the address";

// Letters, digits, "+", "-" and "." after a first letter, as URL schemes are spelt.
bool is_scheme(std::string_view text) {
  // The empty test guards text[0]. The casts matter because the character functions are undefined
  // for negative values, which the bytes of non-ASCII text can be.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// The length of "scheme://" at the start of the text, or 0 when it does not start with one.
std::size_t scheme_length(std::string_view text) {
  const std::size_t sep = text.find(kSchemeEnd);
  if (sep == std::string_view::npos || !is_scheme(text.substr(0, sep))) return 0;
  return sep + kSchemeEnd.size();
}

// The text after the first "://" with the blanks before it left out.
std::string_view after_first_scheme(std::string_view address, std::size_t sep) {
  return trim_unicode(address.substr(sep + kSchemeEnd.size()));
}

// True when the trimmed address ends with "/{key}" after a host and an
// application ("rtmp://h/live2/KEY"): the key would go out twice. A lone path
// part is the application ("rtmp://h/live" with the key "live"), not a key.
bool ends_with_key(std::string_view address, std::string_view key) {
  // Every text ends with an empty key, so a blank one has to be ruled out first.
  if (key.empty()) return false;
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  if (address.size() <= key.size() || !address.ends_with(key) || address[address.size() - key.size() - 1] != '/')
    return false;
  const std::string_view rest = address.substr(0, address.size() - key.size() - 1);
  const std::size_t sep = rest.find(kSchemeEnd);
  return sep != std::string_view::npos && rest.substr(sep + kSchemeEnd.size()).find('/') != std::string_view::npos;
}

}  // namespace

bool is_live_destination(bool enabled, std::string_view server, std::string_view key) {
  // The "://" test is what turns away a blank server, which destination_address_problem lets
  // through.
  return enabled && !trim_unicode(key).empty() && server.find(kSchemeEnd) != std::string_view::npos &&
         !destination_address_problem(server, key);
}

std::string settled_server_address(std::string_view server) {
  const std::string_view address = trim_unicode(server);
  if (address.empty()) return std::string(server);
  // Counts the blanks in front. The subtraction works because trimming gives a view into the same
  // text; an all-blank server has already been returned.
  const std::size_t lead = static_cast<std::size_t>(address.data() - server.data());
  // Cut from `server` rather than `address`, so that blanks at the end survive.
  std::string_view rest = server.substr(lead);
  // Only a scheme followed by a whole address: "rtmp://rtmp://" alone stays, and is reported.
  for (std::size_t first = scheme_length(rest); first > 0; first = scheme_length(rest)) {
    const std::string_view pasted = trim_unicode(rest.substr(first));
    const std::size_t second = scheme_length(pasted);
    if (second == 0 || trim_unicode(pasted.substr(second)).empty()) break;
    rest = server.substr(static_cast<std::size_t>(pasted.data() - server.data()));
  }
  return std::string(server.substr(0, lead)) + std::string(rest);
}

std::optional<std::string> server_address_problem(std::string_view server) {
  const std::string_view address = trim_unicode(server);
  // A blank field is waiting for its address, which is no mistake.
  if (address.empty()) return std::nullopt;
  const std::size_t sep = address.find(kSchemeEnd);
  // "a.example/live" alone says nothing of how to reach it.
  if (sep == std::string_view::npos) return std::string(kBadScheme);
  const std::string_view after = after_first_scheme(address, sep);
  if (const std::size_t second = scheme_length(after); second > 0) {
    const std::string one(address.substr(0, sep + kSchemeEnd.size()));
    const std::string two(after.substr(0, second));
    if (one == two) return "The server address starts with " + one + " twice: keep only one";
    return "The server address starts with both " + one + " and " + two + ": keep only one";
  }
  // A further "://" is a second address, most often pasted at the end of the
  // one already there; the first host would be reached with a path nobody meant.
  if (after.find(kSchemeEnd) != std::string_view::npos) return std::string(kTwoAddresses);
  // Without a "/" the whole remainder is taken. "h:1935/live" gives "h:1935", and cutting at "?"
  // as well keeps a query from passing for a host.
  std::string_view host_part = after.substr(0, after.find('/'));
  host_part = host_part.substr(0, host_part.find('?'));
  std::string scheme(address.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // The stream goes out as RTMP or SRT: anything else ("http://", "file://")
  // is no destination.
  if (scheme != "rtmp" && scheme != "rtmps" && scheme != "srt") return std::string(kBadScheme);
  // SRT's listener form has a port and no host ("srt://:9000?mode=listener").
  const std::string_view host = scheme == "srt" ? host_part : host_part.substr(0, host_part.rfind(':'));
  if (host.empty()) return std::string(kMissingHost);
  return std::nullopt;
}

std::optional<std::string> destination_address_problem(std::string_view server, std::string_view key) {
  if (auto problem = server_address_problem(server)) return problem;
  // Reached only when the server is blank or has passed every address rule, so an address fault is
  // reported ahead of a repeated key.
  if (ends_with_key(trim_unicode(server), trim_unicode(key))) return std::string(kKeyOnAddress);
  return std::nullopt;
}

std::string trimmed_key(std::string_view key) { return std::string(trim_unicode(key)); }

std::string publish_address(std::string_view server, std::string_view key) {
  std::string out(trim_unicode(server));
  // FFmpeg knows its protocols by their lower-case names only: "RTMP://" is "Protocol not found".
  const auto scheme_end = out.begin() + static_cast<std::ptrdiff_t>(scheme_length(out));
  // Without a scheme the range is empty and nothing changes. The iterators are used up before the
  // text grows, which could invalidate them.
  std::transform(out.begin(), scheme_end, out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string_view k = trim_unicode(key);
  // A blank key returns the server without adding a "/".
  if (k.empty()) return out;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(k);
  return out;
}

std::string reach_error_message(std::string_view host, std::uint16_t port, std::string_view error) {
  std::string out = "Could not reach ";
  out.append(host);
  out.push_back(':');
  out.append(std::to_string(port));
  out.append(": ");
  out.append(error);
  return out;
}

// An empty result means `target` has been filled; otherwise it is untouched. The index in a
// returned outcome is a placeholder 0 that the caller replaces.
std::optional<DestinationCheck> parse_check_target(std::string_view server, CheckTarget& target) {
  auto fail = [](std::string text) { return DestinationCheck{0, false, std::move(text)}; };
  const std::string_view address = trim_unicode(server);
  const std::size_t sep = address.find("://");
  // Needed for a blank server, which server_address_problem does not report.
  if (sep == std::string_view::npos) return fail(std::string(kBadScheme));
  if (auto problem = server_address_problem(address)) return fail(std::move(*problem));
  std::string scheme(address.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // Left unset on purpose: each branch below either gives the scheme's default port or returns.
  std::uint16_t port;
  if (scheme == "srt") {
    // Nothing answers an SRT caller before it sends, so there is nothing to test: not a pass.
    return DestinationCheck{0, false, std::string(kSrtNotChecked), false};
  } else if (scheme == "rtmp") {
    port = 1935;
  } else if (scheme == "rtmps") {
    port = 443;
  } else {
    return fail(std::string(kBadScheme));
  }
  std::string_view host_part = address.substr(sep + 3);
  host_part = host_part.substr(0, host_part.find('/'));
  std::string_view host = host_part;
  const std::size_t colon = host_part.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = host_part.substr(colon + 1);
    // Only a run of plain digits after the last colon counts as a port: "h:1936" gives host "h"
    // and port 1936, while "h" alone keeps the default.
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      host = host_part.substr(0, colon);
      unsigned long value = 0;
      bool fits = true;
      for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so a long run stops the loop before the value can overflow.
        // 65535 still fits.
        if (value > 65535) {
          fits = false;
          break;
        }
      }
      if (fits) port = static_cast<std::uint16_t>(value);
    }
  }
  if (host.empty()) return fail(std::string(kMissingHost));
  target.host = std::string(host);
  target.port = port;
  return std::nullopt;
}

DestinationCheck check_destination(std::uint64_t index, std::string_view server, int timeout_ms) {
  CheckTarget target;
  if (auto outcome = parse_check_target(server, target)) {
    outcome->index = index;
    return *outcome;
  }
  // Starts out as a failure; `ok` is set only once a connection has been made.
  DestinationCheck result{index, false, {}};
  std::string error;
  auto addresses = resolve_tcp(target.host, target.port, error);
  // A failed lookup comes with a reason to show, whereas a lookup that succeeds with no addresses
  // has none, hence the two messages.
  if (!addresses) {
    result.text = "Could not find " + target.host + ": " + error;
    return result;
  }
  if (addresses->empty()) {
    result.text = "Could not find " + target.host;
    return result;
  }
  // Started after the name lookup, so the time shown leaves the lookup out. The lookup is not
  // bounded by timeout_ms either.
  const double t0 = clock_seconds();
  // Every address the name gives is tried, all within the one time-out.
  Socket connection = connect_any(*addresses, timeout_ms, error);
  if (!connection) {
    result.text = reach_error_message(target.host, target.port, error);
    return result;
  }
  connection.reset();
  // Truncated to whole milliseconds: 0.0427 s shows as 42 ms. The floor of 0 below covers a clock
  // that steps back.
  const auto ms = static_cast<long long>((clock_seconds() - t0) * 1000.0);
  result.ok = true;
  result.text = "Reached " + target.host + " in " + std::to_string(std::max(0LL, ms)) + " ms";
  return result;
}

}  // namespace vesperine
