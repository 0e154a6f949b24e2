#include "support/rtmp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/net.h"
#include "support/loopback.h"

namespace vesperine::test {

namespace {

// The streaming tests write to pipes and sockets of processes that may die.
const bool kSigpipeIgnored = (ignore_sigpipe(), true);

}  // namespace

// The socket inode of the listener on 127.0.0.1:port, from /proc/net/tcp.
std::optional<std::string> listener_inode(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    s >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == wanted && state == "0A") return inode;
  }
  return std::nullopt;
}

bool port_is_listening(std::uint16_t port) { return listener_inode(port).has_value(); }

namespace {

// Whether one of the process's descriptors is the socket with this inode.
bool process_holds_socket(ProcessId pid, const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(it->path(), link_ec).string() == wanted) return true;
  }
  return false;
}

// Ends a child that is not (or no longer) of use.
void end_child(Process& process) {
  if (process.reaped()) return;
  process.kill();
  process.wait();
}

}  // namespace

ListenOutcome wait_for_own_listener(Process& process, std::uint16_t port, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto inode = listener_inode(port)) {
      // The child's socket is among its descriptors from before it listens.
      return process_holds_socket(process.pid(), *inode) ? ListenOutcome::Own : ListenOutcome::Taken;
    }
    if (process.try_wait()) return ListenOutcome::Taken;  // "Address already in use", most likely
    if (std::chrono::steady_clock::now() >= until) return ListenOutcome::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<ListeningChild> start_listening_child(const std::function<SpawnResult(std::uint16_t)>& start,
                                                    std::chrono::seconds limit) {
  constexpr int kPortTries = 8;
  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    std::string error;
    const auto port = free_loopback_port(error);
    if (!port) return std::nullopt;
    SpawnResult r = start(*port);
    if (!r.ok()) return std::nullopt;
    switch (wait_for_own_listener(*r.process, *port, limit)) {
      case ListenOutcome::Own:
        return ListeningChild{std::move(*r.process), *port};
      case ListenOutcome::Taken:
        end_child(*r.process);
        continue;
      case ListenOutcome::TimedOut:
        end_child(*r.process);
        return std::nullopt;
    }
  }
  return std::nullopt;
}

UniqueFd reusing_socket_on(int type, std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return UniqueFd();
  return fd;
}

bool reusing_listener_can_bind(std::uint16_t port) {
  const UniqueFd fd = reusing_socket_on(SOCK_STREAM, port);
  return fd && ::listen(fd.get(), 1) == 0;
}

bool udp_can_bind(std::uint16_t port) { return static_cast<bool>(reusing_socket_on(SOCK_DGRAM, port)); }

RtmpReceiver::RtmpReceiver(std::filesystem::path output, std::string key)
    : output_(std::move(output)), key_(std::move(key)) {
  (void)kSigpipeIgnored;
  auto child = start_listening_child(
      [&](std::uint16_t port) {
        port_ = port;
        SpawnOptions o;
        o.die_with_parent = true;
        // It writes nothing until it has looked at what arrives, and FFmpeg
        // looks at an FLV input for 90 s of stream unless told otherwise: a
        // still slide (a picture every 2 s) keeps it looking that long. A
        // second is plenty, as the publisher's first packets carry both
        // streams' codec headers; and each packet goes into the file as it
        // comes, so the file shows what has arrived.
        return spawn_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-listen", "1",
                              "-analyzeduration", "1000000", "-f", "flv", "-i", url(), "-c", "copy",
                              "-flush_packets", "1", "-f", "flv", output_.string()},
                             o);
      },
      std::chrono::seconds(60));
  if (!child) return;
  port_ = child->port;
  process_ = std::move(child->process);
  listening_ = true;
}

RtmpReceiver::~RtmpReceiver() {
  if (process_ && !process_->reaped()) {
    process_->kill();
    process_->wait();
  }
}

std::string RtmpReceiver::server() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
std::string RtmpReceiver::url() const { return server() + "/" + key_; }

void RtmpReceiver::stop_reading(bool stop) {
  if (process_ && process_->valid()) ::kill(process_->pid(), stop ? SIGSTOP : SIGCONT);
}

bool RtmpReceiver::wait_until_received(std::uintmax_t bytes, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto holds_enough = [&] {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(output_, ec);
    return !ec && size > bytes;
  };
  while (std::chrono::steady_clock::now() < until) {
    if (holds_enough()) return true;
    if (!process_ || process_->try_wait()) return holds_enough();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return holds_enough();
}

bool RtmpReceiver::finish(int timeout_ms) {
  // A receiver told to stop reading could never finish.
  stop_reading(false);
  if (!process_) return false;
  if (process_->wait_for(timeout_ms)) return true;
  process_->kill();
  process_->wait();
  return false;
}

nlohmann::json ffprobe_file(const std::filesystem::path& file) {
  auto r = run_with_timeout({"ffprobe", "-v", "error", "-count_packets", "-show_streams", "-show_format", "-of",
                             "json", file.string()},
                            true, false, 30000);
  if (!r.success()) return nlohmann::json::object();
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

Spans media_spans(const std::filesystem::path& file) {
  Spans spans;
  for (const char* kind : {"v", "a"}) {
    const RunResult r = run_with_timeout({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                                          "packet=pts_time,duration_time", "-of", "csv=p=0", file.string()},
                                         true, false, 60000);
    std::optional<double> first;
    double end = 0.0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      const double at = std::strtod(line.c_str(), nullptr);
      const double length = std::strtod(line.c_str() + comma + 1, nullptr);
      if (!first || at < *first) first = at;
      end = std::max(end, at + length);
    }
    (kind[0] == 'v' ? spans.video_s : spans.audio_s) = first ? end - *first : 0.0;
    (kind[0] == 'v' ? spans.video_from_s : spans.audio_from_s) = first.value_or(0.0);
  }
  return spans;
}

std::vector<double> picture_times(const std::filesystem::path& file) {
  const RunResult r = run_with_timeout({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=pts_time", "-of", "csv=p=0", file.string()},
                                       true, false, 60000);
  std::vector<double> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::strtod(line.c_str(), nullptr));
  std::sort(times.begin(), times.end());
  return times;
}


}  // namespace vesperine::test
