// Finding and probing the FFmpeg program, and the names of its H.264 encoders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace vesperine {

// The FFmpeg that was found.
struct FfmpegInfo {
  std::filesystem::path path;         // as probed, not made canonical
  std::string version;                // first line of "-version"
  std::vector<std::string> encoders;  // the listed H.264 encoders, in kH264Encoders order
  bool stats_period = false;          // accepts "-stats_period"
  bool fps_mode = false;              // accepts "-fps_mode" (FFmpeg 5.1 on; "-vsync" before)
  bool operator==(const FfmpegInfo&) const = default;
};

// A successful probe; the score only ranks candidates and is not kept.
struct FfmpegProbe {
  FfmpegInfo info;
  unsigned score = 0;
};

inline constexpr std::string_view kH264Encoders[] = {"libx264",  "h264_videotoolbox", "h264_nvenc",
                                                     "h264_qsv", "h264_amf",          "h264_vaapi"};

// ---- Pure readers of FFmpeg's output ----

// Everything before the first "\n" (one "\r" before it removed); all of it without "\n".
std::string ffmpeg_version_line(std::string_view version_output);
// The H.264 encoders named in the second column of "-encoders", in kH264Encoders order.
std::vector<std::string> listed_h264_encoders(std::string_view encoders_output);
// Device-format names of "-devices" lines whose capability column begins with "D".
std::vector<std::string> ffmpeg_device_names(std::string_view devices_output);
// How many capture formats the names show. Windows counts dshow and gdigrab;
// Linux counts video4linux2 (also listed as v4l2) and x11grab.
unsigned capture_format_count_windows(const std::vector<std::string>& device_names);
unsigned capture_format_count_linux(const std::vector<std::string>& device_names);
// 4 x capture formats + 2 for libx264 + 1 for "-stats_period".
unsigned ffmpeg_score(unsigned capture_formats, const FfmpegInfo& info);

// ---- Probing and search ----

// Runs the candidate ("-version", "-encoders", "-stats_period", "-devices"), each
// run bounded by timeout_ms. Nothing when the file is missing or "-version" fails.
std::optional<FfmpegProbe> probe_ffmpeg(const std::filesystem::path& candidate, int timeout_ms = kProbeTimeoutMs);

// Where to look, in order. The Windows list is kept as the reference behaviour
// (file name "ffmpeg.exe", PATH split at ";", LOCALAPPDATA's WinGet links) and
// returns the paths as Windows text.
struct CandidatePlaces {
  std::optional<std::string> program_dir;   // the running program's folder
  std::optional<std::string> roaming_data;  // the roaming application-data folder
  std::optional<std::string> path_env;      // PATH
  std::optional<std::string> local_app_data;  // LOCALAPPDATA (Windows only)
};
std::vector<std::string> ffmpeg_candidates_windows(const CandidatePlaces& places);
// The same places with the file name "ffmpeg": PATH split at ":" (empty entries
// skipped, so the current folder is never searched), the POSIX folders, no
// LOCALAPPDATA and no drive-letter folders.
std::vector<std::filesystem::path> ffmpeg_candidates_linux(const CandidatePlaces& places);
// The list for the system the program runs on: the Windows list on Windows, else the Linux list.
std::vector<std::filesystem::path> ffmpeg_candidates(const CandidatePlaces& places);
// This computer's places (the program's folder, roaming data, PATH; LOCALAPPDATA on Windows).
CandidatePlaces system_candidate_places();

using FfmpegProber = std::function<std::optional<FfmpegProbe>(const std::filesystem::path&)>;
// The configured path when it works, else the best-scoring candidate (ties to
// the earlier). Candidates that resolve to the same file are probed once.
std::optional<FfmpegInfo> find_ffmpeg_among(std::string_view configured,
                                            const std::vector<std::filesystem::path>& candidates,
                                            const FfmpegProber& probe);
// find_ffmpeg_among with this computer's candidates and the real probe. Blocks
// while the probes run (each bounded by its time-out).
std::optional<FfmpegInfo> find_ffmpeg(std::string_view configured);

// ---- Encoder names for Stream setup ----

std::string encoder_label(std::string_view name);

// One entry of the "Encoder" choice box; h264_vaapi is never offered.
struct EncoderChoice {
  std::string name;
  std::string label;
  bool selected = false;  // equals the current setting
};
std::vector<EncoderChoice> encoder_choices(const std::vector<std::string>& names, std::string_view current);

}  // namespace vesperine
