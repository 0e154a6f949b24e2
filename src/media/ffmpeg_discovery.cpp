/*
 * Finds an FFmpeg to use by running candidate programs, reading what they print and scoring the
 * result. A configured path that works ends the search at once. Otherwise the places known on this
 * computer become an ordered list of paths, distinct files are probed in that order, and the
 * highest score wins. The prober is passed in as a function, so the search itself touches the file
 * system only to recognise duplicates. Nothing is cached here: a new search runs the programs
 * again.
 */
#include "media/ffmpeg_discovery.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "model/text_util.h"
#include "platform/folders.h"
#include "platform/text_path.h"

namespace vesperine {

namespace fs = std::filesystem;

namespace {

// Lines split at "\n", one trailing "\r" removed.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into the given text and must not outlive it. A final newline adds no empty
  // line: "a\r\nb\n" gives "a" and "b", while a blank line in the middle is kept as an empty view.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string win_join(std::string_view dir, std::string_view piece) {
  std::string out(dir);
  // Either slash counts as a separator already present. The path is built as text, not as
  // fs::path, so the result has a backslash on whichever system runs it.
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
  out.append(piece);
  return out;
}

}  // namespace

std::string ffmpeg_version_line(std::string_view out) {
  std::size_t nl = out.find('\n');
  if (nl == std::string_view::npos) return std::string(out);
  std::string_view line = out.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::vector<std::string> listed_h264_encoders(std::string_view out) {
  std::set<std::string_view> second_fields;
  for (std::string_view line : text_lines(out)) {
    // In a line such as " V....D libx264 ..." the flags are the first field and the name is the
    // second. Other lines may put stray words into the set, which does not matter because only
    // exact encoder names are looked up.
    auto fields = split_unicode_white_space(line);
    if (fields.size() >= 2) second_fields.insert(fields[1]);
  }
  std::vector<std::string> found;
  // Walking the constant array instead of the set gives the result its fixed order. The names are
  // copied because the caller's text may go away.
  for (std::string_view name : kH264Encoders)
    if (second_fields.count(name)) found.emplace_back(name);
  return found;
}

std::vector<std::string> ffmpeg_device_names(std::string_view out) {
  std::vector<std::string> names;
  for (std::string_view line : text_lines(out)) {
    auto fields = split_unicode_white_space(line);
    // The size test must come first, since a blank line has no first field to look at. The legend
    // line "D. = Demuxing supported" passes too and adds "=", which matches no format name looked
    // up later.
    if (fields.size() < 2 || fields[0].front() != 'D') continue;
    std::string_view list = fields[1];
    std::size_t pos = 0;
    // One device can be listed under several names: "video4linux2,v4l2" adds two entries.
    for (;;) {
      std::size_t comma = list.find(',', pos);
      names.emplace_back(list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
  }
  return names;
}

unsigned capture_format_count_windows(const std::vector<std::string>& names) {
  return (contains(names, "dshow") ? 1u : 0u) + (contains(names, "gdigrab") ? 1u : 0u);
}

unsigned capture_format_count_linux(const std::vector<std::string>& names) {
  // Both names mean the same input, so together they count once and the result stays between 0 and
  // 2.
  const bool v4l2 = contains(names, "video4linux2") || contains(names, "v4l2");
  return (v4l2 ? 1u : 0u) + (contains(names, "x11grab") ? 1u : 0u);
}

unsigned ffmpeg_score(unsigned capture_formats, const FfmpegInfo& info) {
  // One capture format weighs more than the other two parts together (4 against 3). With both
  // formats, libx264 and "-stats_period" the score is 8 + 2 + 1 = 11.
  return 4 * capture_formats + (contains(info.encoders, "libx264") ? 2u : 0u) + (info.stats_period ? 1u : 0u);
}

std::optional<FfmpegProbe> probe_ffmpeg(const fs::path& candidate, int timeout_ms) {
  std::error_code ec;
  // The error_code form yields false for a missing or unreadable path instead of throwing, so an
  // absent candidate costs no process start.
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  const std::string exe = utf8_of(candidate);

  // Every run is bounded: a program that hangs must never freeze start-up.
  RunResult version = run_with_timeout({exe, "-hide_banner", "-version"}, true, true, timeout_ms);
  if (!version.success()) return std::nullopt;

  FfmpegProbe probe;
  probe.info.path = candidate;
  probe.info.version = ffmpeg_version_line(to_valid_utf8(version.out));

  RunResult encoders = run_with_timeout({exe, "-hide_banner", "-encoders"}, true, true, timeout_ms);
  // A start is enough here, not success: without a readable encoder list the candidate stays
  // usable and merely misses the points for libx264.
  if (encoders.started) probe.info.encoders = listed_h264_encoders(to_valid_utf8(encoders.out));

  // "-version" makes FFmpeg exit straight after parsing its options, so success or failure of the
  // run tells whether the option before it is known.
  RunResult stats = run_with_timeout({exe, "-hide_banner", "-stats_period", "1", "-version"}, false, false, timeout_ms);
  probe.info.stats_period = stats.success();
  // Only an FFmpeg new enough for "-stats_period" can know "-fps_mode".
  if (probe.info.stats_period) {
    RunResult fps = run_with_timeout({exe, "-hide_banner", "-fps_mode", "vfr", "-version"}, false, false, timeout_ms);
    probe.info.fps_mode = fps.success();
  }

  RunResult devices = run_with_timeout({exe, "-hide_banner", "-devices"}, true, true, timeout_ms);
  std::vector<std::string> names;
  // If the run did not start, the names stay empty and the capture part of the score is 0; the
  // probe still succeeds.
  if (devices.started) names = ffmpeg_device_names(to_valid_utf8(devices.out));

#ifdef _WIN32
  probe.score = ffmpeg_score(capture_format_count_windows(names), probe.info);
#else
  probe.score = ffmpeg_score(capture_format_count_linux(names), probe.info);
#endif
  return probe;
}

std::vector<std::string> ffmpeg_candidates_windows(const CandidatePlaces& places) {
  constexpr std::string_view exe = "ffmpeg.exe";
  std::vector<std::string> out;
  if (places.program_dir) {
    out.push_back(win_join(*places.program_dir, exe));
    out.push_back(win_join(win_join(*places.program_dir, "ffmpeg"), exe));
    out.push_back(win_join(win_join(*places.program_dir, "../Resources"), exe));
  }
  if (places.roaming_data) out.push_back(win_join(win_join(win_join(*places.roaming_data, "Vesperine"), "ffmpeg"), exe));
  if (places.path_env) {
    // Windows search-path rules: ";" separates, double quotes are removed.
    std::string entry;
    auto flush = [&] {
      out.push_back(win_join(entry, exe));
      entry.clear();
    };
    for (char c : *places.path_env) {
      if (c == ';')
        flush();
      else if (c != '"')
        entry.push_back(c);
    }
    // The last entry has no ";" after it, so it is added here: "C:\a;C:\b" gives one candidate
    // inside the loop and one now.
    flush();
  }
  for (std::string_view dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin", "C:\\ffmpeg\\bin",
                               "C:\\Program Files\\ffmpeg\\bin"})
    out.push_back(win_join(dir, exe));
  if (places.local_app_data)
    out.push_back(win_join(win_join(win_join(win_join(*places.local_app_data, "Microsoft"), "WinGet"), "Links"), exe));
  return out;
}

std::vector<fs::path> ffmpeg_candidates_linux(const CandidatePlaces& places) {
  constexpr const char* exe = "ffmpeg";
  std::vector<fs::path> out;
  if (places.program_dir) {
    const fs::path dir = path_from_utf8(*places.program_dir);
    out.push_back(dir / exe);
    out.push_back(dir / "ffmpeg" / exe);
    out.push_back(dir / "../Resources" / exe);
  }
  if (places.roaming_data) out.push_back(path_from_utf8(*places.roaming_data) / "Vesperine" / "ffmpeg" / exe);
  if (places.path_env) {
    std::string_view env = *places.path_env;
    std::size_t pos = 0;
    for (;;) {
      std::size_t colon = env.find(':', pos);
      std::string_view entry = env.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
      // "/a::/b" therefore gives two candidates, not three.
      if (!entry.empty()) out.push_back(path_from_utf8(entry) / exe);
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
  }
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"}) out.push_back(fs::path(dir) / exe);
  return out;
}

std::vector<fs::path> ffmpeg_candidates(const CandidatePlaces& places) {
#ifdef _WIN32
  std::vector<fs::path> out;
  for (const std::string& text : ffmpeg_candidates_windows(places)) out.push_back(path_from_utf8(text));
  return out;
#else
  return ffmpeg_candidates_linux(places);
#endif
}

CandidatePlaces system_candidate_places() {
  CandidatePlaces places;
  // A place that cannot be determined leaves its optional empty, and the list builders then leave
  // out the candidates under it.
  if (auto dir = program_folder()) places.program_dir = utf8_of(*dir);
  if (auto roaming = system_known_folders().roaming_data) places.roaming_data = utf8_of(*roaming);
  if (const char* path = std::getenv("PATH")) places.path_env = path;
#ifdef _WIN32
  if (const char* local = std::getenv("LOCALAPPDATA")) places.local_app_data = local;
#endif
  return places;
}

std::optional<FfmpegInfo> find_ffmpeg_among(std::string_view configured, const std::vector<fs::path>& candidates,
                                            const FfmpegProber& probe) {
  const std::string_view wanted = trim_unicode(configured);
  if (!wanted.empty()) {
    // The score is ignored for the configured path: any successful probe wins over better
    // candidates. A failed one falls through to the search.
    if (auto found = probe(path_from_utf8(wanted))) return found->info;
  }
  std::set<fs::path> seen;
  std::optional<FfmpegProbe> best;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    // Symbolic links are resolved for the comparison only; the probe gets the candidate as listed.
    // Resolving fails for a path that does not exist, and then the path itself serves as the key.
    fs::path key = fs::canonical(candidate, ec);
    if (ec) key = candidate;
    if (!seen.insert(key).second) continue;
    auto result = probe(candidate);
    // The strict comparison keeps the earlier candidate on a tie: scores 7, 11, 11 choose the
    // second. It also means the order of the list matters.
    if (result && (!best || result->score > best->score)) best = std::move(result);
  }
  if (!best) return std::nullopt;
  return best->info;
}

std::optional<FfmpegInfo> find_ffmpeg(std::string_view configured) {
  // The lambda is needed because a default argument is lost in a std::function; calling through it
  // keeps the usual time-out.
  return find_ffmpeg_among(configured, ffmpeg_candidates(system_candidate_places()),
                           [](const fs::path& p) { return probe_ffmpeg(p); });
}

std::string encoder_label(std::string_view name) {
  if (name == "libx264") return "Software (works on every computer)";
  if (name == "h264_qsv") return "Intel Quick Sync";
  if (name == "h264_amf") return "AMD graphics card";
  if (name == "h264_nvenc") return "NVIDIA graphics card";
  if (name == "h264_vaapi") return "Linux hardware (VA-API)";
  if (name == "h264_videotoolbox") return "Apple hardware (Mac, light on the computer)";
  return "Other";
}

std::vector<EncoderChoice> encoder_choices(const std::vector<std::string>& names, std::string_view current) {
  std::vector<EncoderChoice> out;
  for (const auto& name : names) {
    // The name can still be in the list that was probed, so a current setting of h264_vaapi leaves
    // no entry selected.
    if (name == "h264_vaapi") continue;
    out.push_back({name, encoder_label(name), name == current});
  }
  return out;
}

}  // namespace vesperine
