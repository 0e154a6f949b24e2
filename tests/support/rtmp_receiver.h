#pragma once
#include <chrono>
// Real components for the streaming tests: an RTMP receiver on 127.0.0.1 (FFmpeg
// listening for one publisher and copying what it gets into a file) and ffprobe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace vesperine::test {

class RtmpReceiver {
 public:
  // Listens on a free port of 127.0.0.1 for rtmp://127.0.0.1:PORT/live/KEY and
  // writes what arrives to `output` (FLV). Waits until it listens (up to 10 s).
  RtmpReceiver(std::filesystem::path output, std::string key);
  ~RtmpReceiver();
  RtmpReceiver(const RtmpReceiver&) = delete;
  RtmpReceiver& operator=(const RtmpReceiver&) = delete;

  bool listening() const { return listening_; }
  std::uint16_t port() const { return port_; }
  std::string server() const;  // "rtmp://127.0.0.1:PORT/live"
  std::string url() const;      // server() + "/" + key
  const std::filesystem::path& output() const { return output_; }

  // Waits up to timeout_ms for the receiver to finish (it ends when the
  // publisher disconnects); kills it after that. True when it ended by itself.
  bool finish(int timeout_ms);

  // Stops reading what arrives (the process is suspended), as a server or a
  // network that no longer takes the stream; false resumes it.
  void stop_reading(bool stop);

 private:
  std::filesystem::path output_;
  std::string key_;
  std::uint16_t port_ = 0;
  bool listening_ = false;
  std::optional<Process> process_;
};

// True while some socket listens on 127.0.0.1:port (read from /proc/net/tcp).
bool port_is_listening(std::uint16_t port);
// Polls until the port takes connections (true), the process has ended, or the time is up.
bool wait_until_listening(Process& process, std::uint16_t port, std::chrono::seconds limit);

// ffprobe's streams and format of a file as JSON ({} when ffprobe fails),
// with packet counts per stream.
nlohmann::json ffprobe_file(const std::filesystem::path& file);

// How long the video and the sound of a file last, each from its first packet's
// time to the end of its last one (FLV files carry no stream durations).
struct Spans {
  double video_s = 0.0, audio_s = 0.0;
};
Spans media_spans(const std::filesystem::path& file);

// The times of a file's pictures, earliest first.
std::vector<double> picture_times(const std::filesystem::path& file);

}  // namespace vesperine::test
