#include "stream/encoder_args.h"

#include <system_error>

#include "model/file_names.h"
#include "model/text_util.h"
#include "platform/text_path.h"

namespace vesperine {

std::string sound_input_url(std::uint16_t port, bool live) {
  // FFmpeg connects rather than listens: the port is the session's from the
  // moment the system picks it, so no other program can be there first.
  std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  if (live) url += "?recv_buffer_size=" + std::to_string(kLiveSoundSocketBytes);
  return url;
}

std::vector<std::string> encoder_options(std::string_view encoder) {
  if (encoder == "libx264") return {"-preset", "veryfast", "-profile:v", "high", "-sc_threshold", "0"};
  if (encoder == "h264_qsv") return {"-preset", "veryfast"};
  if (encoder == "h264_amf") return {"-usage", "lowlatency", "-rc", "cbr"};
  if (encoder == "h264_nvenc") return {"-preset", "p4", "-tune", "ll", "-rc", "cbr"};
  if (encoder == "h264_videotoolbox") return {"-realtime", "1", "-allow_sw", "1", "-profile:v", "high"};
  return {};
}

std::vector<std::string> encoder_arguments(const SessionParams& p, std::uint16_t sound_port) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:1"};
  if (p.stats_period) a.insert(a.end(), {"-stats_period", "1"});
  // A recording takes every moment of sound, however far behind its encoder
  // is; the live stream's backlog is bounded, and must not hide in FFmpeg.
  const bool live = !p.file.has_value();
  const std::string sound_queue = live ? std::to_string(kLiveSoundQueuePackets) : "1024";
  a.insert(a.end(), {"-thread_queue_size", sound_queue, "-probesize", "32", "-analyzeduration", "0", "-f", "f32le",
                     "-ar", "48000", "-ac", "2"});
  a.insert(a.end(), {"-i", sound_input_url(sound_port, live)});
  // The pictures come with their times (stream/picture_stream.h). A short queue:
  // each waiting picture is megabytes, and one that cannot be queued is given
  // up on our side, where it only leaves the previous picture standing.
  a.insert(a.end(), {"-thread_queue_size", "8", "-probesize", "32", "-analyzeduration", "0", "-f", "matroska", "-i",
                     "pipe:0"});
  // Pictures first: the sound is output stream kSoundOutputStream.
  a.insert(a.end(), {"-map", "1:v", "-map", "0:a"});
  a.insert(a.end(), {"-c:v", p.encoder});
  for (auto& o : encoder_options(p.encoder)) a.push_back(std::move(o));
  a.insert(a.end(), {"-s", p.hd1080 ? "1920x1080" : "1280x720"});
  // The pictures keep their own times: a picture given up is a gap, never a
  // shift against the sound, and FFmpeg does not make up for it with copies a
  // slow encoder would have to encode too. Key frames stay 2 s apart in time
  // however many pictures there were.
  a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  if (p.fps_mode) {
    a.insert(a.end(), {"-fps_mode", "vfr"});
  } else {
    a.insert(a.end(), {"-vsync", "vfr"});
  }
  a.insert(a.end(), {"-g", "60", "-keyint_min", "60", "-force_key_frames", "expr:gte(t,n_forced*2)"});
  const std::string b = std::to_string(p.bitrate_kbps) + "k";
  const std::string buf = std::to_string(2ull * p.bitrate_kbps) + "k";
  a.insert(a.end(), {"-b:v", b, "-maxrate", b, "-bufsize", buf});
  a.insert(a.end(), {"-c:a", std::string(kSoundEncoder), "-b:a", "160k", "-ar", "48000", "-ac", "2"});
  a.insert(a.end(), p.output_args.begin(), p.output_args.end());
  return a;
}

std::string escape_tee_url(std::string_view url) {
  std::string out;
  out.reserve(url.size() + 8);
  for (char c : url) {
    if (c == '[' || c == ']' || c == '\\' || c == '|' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool is_rtmps_url(std::string_view url) {
  constexpr std::string_view kScheme = "rtmps://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> tls_verify_options(const std::filesystem::path& ca_file) {
  std::vector<std::pair<std::string, std::string>> out = {{"tls_verify", "1"}};
  if (!ca_file.empty()) out.emplace_back("ca_file", utf8_of(ca_file));
  return out;
}

std::string escape_tee_option(std::string_view value) {
  // The slave's option list reads each value as a token ending at ":" or "]",
  // after the whole slave text has already been read as a token ending at "|".
  std::string inner;
  inner.reserve(value.size() + 8);
  for (char c : value) {
    if (c == ':' || c == ']' || c == '\\' || c == '\'' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
      inner.push_back('\\');
    inner.push_back(c);
  }
  return escape_tee_url(inner);
}

std::vector<std::string> tee_slaves(const std::vector<std::string>& urls, const std::filesystem::path& ca_file) {
  std::vector<std::string> out;
  for (const auto& u : urls) {
    std::string slave = "[f=flv:onfail=ignore";
    if (is_rtmps_url(u)) {
      for (const auto& [name, value] : tls_verify_options(ca_file)) slave += ":" + name + "=" + escape_tee_option(value);
    }
    out.push_back(slave + "]" + escape_tee_url(u));
  }
  return out;
}

std::vector<std::string> live_output_args_for_urls(const std::vector<std::string>& urls,
                                                   const std::filesystem::path& ca_file) {
  if (urls.size() == 1) {
    std::vector<std::string> out = {"-f", "flv"};
    if (is_rtmps_url(urls.front())) {
      for (const auto& [name, value] : tls_verify_options(ca_file)) out.insert(out.end(), {"-" + name, value});
    }
    out.push_back(urls.front());
    return out;
  }
  std::string joined;
  for (const auto& s : tee_slaves(urls, ca_file)) {
    if (!joined.empty()) joined.push_back('|');
    joined += s;
  }
  return {"-flags", "+global_header", "-f", "tee", joined};
}

std::vector<std::string> recording_output_args(const std::filesystem::path& file) {
  return {"-movflags",      "+frag_keyframe+empty_moov+default_base_moof",
          "-frag_duration", std::to_string(kRecordingFragmentUs),
          "-flush_packets", "1",
          "-f",             "mp4",
          to_valid_utf8(utf8_of(file))};
}

std::filesystem::path recording_file_path(const std::filesystem::path& folder, std::string_view local_time) {
  std::filesystem::path candidate = folder / path_from_utf8(recording_name(local_time, 1));
  for (int n = 2;; ++n) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(candidate, ec);
    // A folder we cannot look into: let FFmpeg report it with the first name.
    if (ec || !std::filesystem::exists(status) || n > 10000) return candidate;
    candidate = folder / path_from_utf8(recording_name(local_time, n));
  }
}

}  // namespace vesperine
