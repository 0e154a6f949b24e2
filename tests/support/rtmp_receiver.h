#pragma once
#include <chrono>
// Real components for the streaming tests: an RTMP receiver on 127.0.0.1 (FFmpeg
// listening for one publisher and copying what it gets into a file) and ffprobe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace vesperine::test {

class RtmpReceiver {
 public:
  // Listens on a free port of 127.0.0.1 for rtmp://127.0.0.1:PORT/live/KEY and
  // writes what arrives to `output` (FLV). Waits until its own FFmpeg listens
  // there (up to 60 s), on another port when another program took the first.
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

  // Polls until the file it writes holds more than `bytes` (what the publisher
  // sent has reached it and been written), the receiver has ended, or the time
  // is up; true in the first case. Ending a live stream before that would judge
  // a loaded machine's slow receiver, not the stream: a publisher ended at the
  // stop may reset the connection, and what the receiver had not read yet is gone.
  bool wait_until_received(std::uintmax_t bytes, std::chrono::seconds limit);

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

// How a child told to listen on a port of 127.0.0.1 fared.
enum class ListenOutcome {
  Own,       // its own socket listens there
  Taken,     // it ended, or another's socket listens there: try another port
  TimedOut,  // neither within the time
};
// Polls until the listener on the port is the child's own, the child has ended
// or someone else listens there, or the time is up.
ListenOutcome wait_for_own_listener(Process& process, std::uint16_t port, std::chrono::seconds limit);

// Starts `start(port)` on a free port of 127.0.0.1 until a child listens there
// itself: a port taken by another program between our choice and the child's
// bind costs another try, never a child that is not listening or a stranger in
// its place. The child that listens, with its port; nothing after a few tries.
struct ListeningChild {
  Process process;
  std::uint16_t port = 0;
};
std::optional<ListeningChild> start_listening_child(const std::function<SpawnResult(std::uint16_t)>& start,
                                                    std::chrono::seconds limit);

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to 127.0.0.1:port with
// SO_REUSEADDR, as FFmpeg's listeners bind; empty when the bind fails.
UniqueFd reusing_socket_on(int type, std::uint16_t port);
// Whether another socket could have 127.0.0.1:port now: a TCP listener that
// asks for SO_REUSEADDR, as FFmpeg's does, or a UDP socket, as an SRT listener.
bool reusing_listener_can_bind(std::uint16_t port);
bool udp_can_bind(std::uint16_t port);

// ffprobe's streams and format of a file as JSON ({} when ffprobe fails),
// with packet counts per stream.
nlohmann::json ffprobe_file(const std::filesystem::path& file);

// How long the video and the sound of a file last, each from its first packet's
// time to the end of its last one (FLV files carry no stream durations).
struct Spans {
  double video_s = 0.0, audio_s = 0.0;
  double video_from_s = 0.0, audio_from_s = 0.0;  // each one's first packet's time in the file
};
Spans media_spans(const std::filesystem::path& file);

// The times of a file's pictures, earliest first.
std::vector<double> picture_times(const std::filesystem::path& file);

}  // namespace vesperine::test
