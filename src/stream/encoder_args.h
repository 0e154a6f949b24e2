// The encoder's FFmpeg command line and its output arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stream/destinations.h"

namespace vesperine {

// What the go-live and record actions hand to spawn_encoder.
// The size asked for the encoder's picture pipe, as the media players' pipes get.
inline constexpr std::size_t kEncoderPicturePipeBytes = std::size_t{1} << 20;

struct SessionParams {
  std::vector<std::string> output_args;  // live_output_args or recording_output_args
  std::string label;                     // "Live on ..." or "Recording"
  std::vector<std::string> names;        // live destinations, in tee order; empty for a recording
  std::vector<std::string> keys;         // trimmed stream keys, masked in FFmpeg's messages
  std::optional<std::filesystem::path> file;  // the recording file
  std::filesystem::path ffmpeg;
  std::string encoder;
  std::uint32_t width = 0, height = 0;  // size of the pictures handed over
  std::uint32_t bitrate_kbps = 0;
  bool hd1080 = false;
  bool stats_period = false;
  bool fps_mode = false;  // takes "-fps_mode" (older ones only "-vsync")
  // Called from the session's threads whenever its phase changes by itself or a
  // destination is lost, so a window at rest shows it at once. May be empty.
  std::function<void()> on_change;
  std::size_t picture_pipe_bytes = kEncoderPicturePipeBytes;  // 0: the system's default
  // A recording's sound blocks kept in memory before its spool's file; none:
  // the spool's own (kSpoolMemoryBlocks). Tests make it small to reach the file.
  std::optional<std::size_t> spool_memory_blocks;
};

// The live stream's sound is queued only briefly inside FFmpeg and its socket:
// a backlog then reaches the program, which bounds it (kLiveSoundBacklogBlocks).
// Queue packets of 1024 samples (about 0.7 s in all); the socket's receive
// buffer, and the program's send buffer to it.
inline constexpr int kLiveSoundQueuePackets = 32;
inline constexpr int kLiveSoundSocketBytes = 65536;

// The sound input FFmpeg connects to, on the session's own listener; `live`:
// with the live stream's small receive buffer.
std::string sound_input_url(std::uint16_t port, bool live = false);

// The sound's encoder, as FFmpeg names it, and its stream in FFmpeg's output
// (the pictures are mapped first, as 0:0): FFmpeg's lines name it so.
inline constexpr std::string_view kSoundEncoder = "aac";
inline constexpr std::string_view kSoundOutputStream = "0:1";

// The whole argument list after the program, in order.
std::vector<std::string> encoder_arguments(const SessionParams& params, std::uint16_t sound_port);

// Options of an H.264 encoder (exact name; none for unknown names).
std::vector<std::string> encoder_options(std::string_view encoder);

// Puts a "\" before each of [ ] \ | ' so an address survives the tee muxer.
std::string escape_tee_url(std::string_view url);

// True for an rtmps:// address (the scheme in any case).
bool is_rtmps_url(std::string_view url);

// The TLS options an rtmps:// output gets, as (name, value) pairs: the server's
// certificate must chain to a trusted authority and name the server's host, or
// the connection ends before the stream key is sent. `ca_file` is the file of
// trusted authorities; empty leaves FFmpeg's TLS library its own system default.
std::vector<std::pair<std::string, std::string>> tls_verify_options(const std::filesystem::path& ca_file);

// A tee slave option value escaped for both of the tee muxer's parsing passes.
std::string escape_tee_option(std::string_view value);

std::vector<std::string> tee_slaves(const std::vector<std::string>& urls, const std::filesystem::path& ca_file = {});
// "-f" "flv" URL for one address, the tee form for any other number; rtmps://
// addresses also get tls_verify_options, on their own output only.
std::vector<std::string> live_output_args_for_urls(const std::vector<std::string>& urls,
                                                   const std::filesystem::path& ca_file = {});

template <DestinationRecord D>
std::vector<std::string> live_output_args(const std::vector<D>& destinations,
                                          const std::filesystem::path& ca_file = {}) {
  return live_output_args_for_urls(destination_urls(destinations), ca_file);
}

// Longest stretch of a recording held back in FFmpeg before it is written out
// as a fragment. Key frames come only every 2 s, and a still slide makes so few
// bytes that nothing else pushes a fragment out: without this, a program or
// FFmpeg killed in the first seconds leaves a file holding only its header.
inline constexpr std::uint32_t kRecordingFragmentUs = 1'000'000;

// The MP4 output, fragmented at each key frame and at least every
// kRecordingFragmentUs; every packet is flushed to the file at once, so a
// recording cut off at any moment plays up to its last complete fragment.
std::vector<std::string> recording_output_args(const std::filesystem::path& file);

// recording_name (model/file_names.h) in the folder: "Service {time}.mp4", or
// "Service {time} (2).mp4" and so on when that name is taken: a second
// recording in the same second must never fail or overwrite the first.
std::filesystem::path recording_file_path(const std::filesystem::path& folder, std::string_view local_time);

}  // namespace vesperine
