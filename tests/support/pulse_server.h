#pragma once
// A private PulseAudio server for one test process: its own runtime folder and
// socket, a null sink "room" (the room speakers; record "room.monitor" to hear
// what they play) and a sine source "mic" (the microphone). While it runs,
// PULSE_SERVER in this process points at it, so libpulse, pactl and parec here
// talk to it alone; tests running in parallel each have their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace vesperine::test {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Empty when the server runs; otherwise what went wrong.
  const std::string& error() const { return error_; }
  bool running() const { return error_.empty(); }

  // Stops the server and starts a fresh one on the same socket, as a sound
  // service restarting under a running program would. True when it runs again.
  bool restart();

  // `pactl load-module NAME ARGS...`: the module's index, or absent.
  std::optional<int> load_module(const std::vector<std::string>& args);
  bool unload_module(int index);
  // The default microphone becomes one that hears the sink "desk": silence until
  // the test plays into it (module-sine with sink=desk), so no meter moves the
  // window meanwhile. False when a step failed.
  bool use_desk_microphone();
  // `pactl` with the given arguments; its standard output, or absent on failure.
  std::optional<std::string> pactl(const std::vector<std::string>& args);

  // Records `frames` stereo frames of s16le at 48000 Hz from a source with
  // parec; the interleaved samples, or fewer when parec ends early.
  std::vector<std::int16_t> record(const std::string& source, std::size_t frames);

 private:
  TempDir dir_;
  std::string error_;
  std::optional<std::string> old_pulse_server_;
  void start();
  void stop();
  void watch_server();

  int pid_ = -1;
  int watcher_pid_ = -1;
  int watcher_fd_ = -1;
};

// Runs a program (argv list, no shell) with extra environment; returns its exit
// status and standard output. Standard output is cut at `max_bytes`, at which
// point the program is killed.
struct ProgramResult {
  int status = -1;
  std::string out;
};
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          std::size_t max_bytes = static_cast<std::size_t>(-1));

}  // namespace vesperine::test
