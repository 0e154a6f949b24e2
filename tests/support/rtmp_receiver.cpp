#include "support/rtmp_receiver.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/net.h"

namespace vesperine::test {

namespace {

// The streaming tests write to pipes and sockets of processes that may die.
const bool kSigpipeIgnored = (ignore_sigpipe(), true);

}  // namespace

bool port_is_listening(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string slot, local, remote, state;
    s >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

RtmpReceiver::RtmpReceiver(std::filesystem::path output, std::string key)
    : output_(std::move(output)), key_(std::move(key)) {
  (void)kSigpipeIgnored;
  std::string error;
  auto port = free_loopback_port(error);
  if (!port) return;
  port_ = *port;
  SpawnOptions o;
  o.die_with_parent = true;
  auto r = spawn_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-listen", "1", "-f", "flv",
                          "-i", url(), "-c", "copy", "-f", "flv", output_.string()},
                         o);
  if (!r.ok()) return;
  process_ = std::move(r.process);
  listening_ = wait_until_listening(*process_, port_, std::chrono::seconds(60));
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

bool wait_until_listening(Process& process, std::uint16_t port, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (port_is_listening(port)) return true;
    if (process.try_wait()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return port_is_listening(port);
}

}  // namespace vesperine::test
