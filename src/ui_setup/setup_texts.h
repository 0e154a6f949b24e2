#pragma once
// What the Stream setup pages say and decide, as plain functions: names of new
// destinations, the summary and its upload figure, verdicts and warnings, the
// stream-key mask, picture sizes and the Bible lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bible/bible.h"
#include "model/records.h"
#include "stream/destinations.h"
#include "stream/encoder_session.h"

namespace vesperine {

// ---- Where to stream ----

// The preset's label for its first destination, then "{label} {n}" with n the
// number of destinations of that service plus one.
std::string new_destination_name(const std::vector<Destination>& list, const DestinationPreset& preset);
// A new destination from a preset button: its default server, no key, switched on.
Destination new_destination(const std::vector<Destination>& list, const DestinationPreset& preset);

// The upload a stream needs, in tenths of a kbps-thousand: 1.5 x (bitrate + 160)
// kbps per ready destination, counted for one when none is ready.
std::uint64_t upload_needed_kbps(std::uint32_t bitrate_kbps, std::size_t ready);
// "{n destinations} ready. Your internet upload should be at least {} Mbps for this.";
// "0 destinations ready." alone.
std::string destinations_summary_text(std::size_t ready, std::uint32_t bitrate_kbps);
inline constexpr const char* kRestreamTip =
    "Tip: with a slow connection, send one stream to Restream and let it copy to the other platforms.";

// The server is shown read-only, with "Change", while it is a fixed service's default.
bool shows_fixed_server(const DestinationPreset& preset, std::string_view server);

// "✔ {}" for a success, "✖ {}" for a failure, the text alone when nothing was tested.
std::string verdict_text(const DestinationCheck& check);
// "✖ {}" with what makes the server no address or would send the key twice, as
// the card shows it under its fields; nothing for an address that is fine,
// empty, still the preset's own, or a scheme still being typed ("rtmp:/").
std::optional<std::string> card_address_problem(const DestinationPreset& preset, std::string_view server,
                                                std::string_view key);
// The "Check connection" hover: an SRT address is only read, never tried.
inline constexpr const char* kCheckConnectionHover =
    "Tests that this computer can reach the platform's server. Nothing is broadcast.";
inline constexpr const char* kCheckSrtHover =
    "An SRT server cannot be tried before going live, so this only checks how the address is written. Nothing is "
    "broadcast.";
const char* check_connection_hover(std::string_view server);
inline constexpr const char* kCheckingText = "Checking…";
// "{label} accepts up to {max} kbps. Lower the quality in the next tab." when the bitrate is above the limit.
std::optional<std::string> bitrate_warning_text(const DestinationPreset& preset, std::uint32_t bitrate_kbps);

// The text with every stream key of the list (trimmed, not blank) replaced by
// "••••", so a key never shows in a verdict or an encoder message.
std::string mask_stream_keys(std::string text, const std::vector<Destination>& list);

// ---- Quality & FFmpeg ----

// 4000 for 720p, 6000 for 1080p.
std::uint32_t quality_bitrate_kbps(Quality quality);
inline constexpr const char* kSizeRefusedText = "Stop the stream and recording before changing the picture size";
// Over "Live encoder messages" once the live stream is gone: they are its last ones.
inline constexpr const char* kLastLiveMessagesText =
    "From the last live stream, which has ended. They stay here until the next GO LIVE.";
// Under "FFmpeg is not installed yet.": how to get FFmpeg, for Windows or for
// Linux. Each system shows only its own.
inline constexpr const char* kWindowsFfmpegInstallHint =
    "On Windows: open PowerShell and run:  winget install ffmpeg   (or download it from https://ffmpeg.org/download.html"
    " and choose ffmpeg.exe below)";
inline constexpr const char* kLinuxFfmpegInstallHint =
    "On Linux: install the ffmpeg package (for example  sudo apt install ffmpeg).";
#ifdef _WIN32
inline constexpr bool kBuiltForWindows = true;
#else
inline constexpr bool kBuiltForWindows = false;
#endif
constexpr const char* ffmpeg_install_hint(bool windows = kBuiltForWindows) {
  return windows ? kWindowsFfmpegInstallHint : kLinuxFfmpegInstallHint;
}
// The newest lines of FFmpeg's messages, newest first, at most `count`, keys masked.
std::vector<std::string> newest_encoder_messages(const StreamStatus& status, const std::vector<Destination>& list,
                                                 std::size_t count = 8);

// ---- Church & Bible ----

// "{code} · {name} ({n} verses)"
std::string bible_list_line(const Bible& bible);

// Gives every Bible loaded from a file the code the next start will give it:
// load_bibles reads the "bibles" folder in file-name order, so the codes are
// handed out in that order here too. The translation setting follows a Bible
// whose code changed, so the operator's choice stays on the same Bible.
void assign_file_bible_codes(std::vector<Bible>& bibles, std::string& translation);

}  // namespace vesperine
