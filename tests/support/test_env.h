#pragma once
// Shared helpers for tests: temporary folders and a clock the test drives.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "media/ffmpeg_discovery.h"
#include "platform/clock.h"

namespace vesperine::test {

// A fresh folder under the system temp folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Installs a ManualClock for the scope of a test.
class ScopedManualClock {
 public:
  ScopedManualClock() { install_test_clock(&clock_); }
  ~ScopedManualClock() { install_test_clock(nullptr); }
  ManualClock& operator*() { return clock_; }
  ManualClock* operator->() { return &clock_; }

 private:
  ManualClock clock_;
};

// Polls `pred` in real time until it holds or `limit` has passed, then looks
// once more. Only for work on real threads and processes that the test clock
// cannot drive; keep limits loose.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(poll);
  }
  return pred();
}

// The FFmpeg program the tests run (the system's on Linux, the lane's ffmpeg.exe
// on Windows; VESPERINE_TEST_FFMPEG in the environment names another).
std::filesystem::path ffmpeg_program();

// ffmpeg_program() as the program probes an FFmpeg, once per test program;
// nothing when it does not run. Never another FFmpeg in its place: a run meant
// for one FFmpeg must not quietly test another.
const std::optional<FfmpegInfo>& probed_ffmpeg();

// Whether VESPERINE_TEST_FFMPEG names the FFmpeg. Tests that skip without an
// FFmpeg fail instead when it does, so a run registered for a second FFmpeg
// cannot pass without it.
bool ffmpeg_named_by_environment();

// `seconds` of a recording as the encoder writes one (fragmented MP4, the
// recording's own output arguments, a fragment a second), made with
// ffmpeg_program(); with `pictures` false it is cut before its first fragment,
// as a recording whose FFmpeg ended in its first moments is. False when it
// could not be made.
bool write_recording(const std::filesystem::path& file, bool pictures, int seconds = 1);

// A copy of the stand-in child (tests/helpers/stand_in.cpp) at dir/name that
// runs `script` whenever it is started (".exe" is added to name on Windows).
std::filesystem::path stand_in_program(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& script);

// The stand-in itself, to start with a command in its arguments ("args", "exit 3"...).
std::filesystem::path stand_in_tool();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// A symbolic link at `link` to the file `target`; false where none can be made
// (Windows gives links only to some users, and wine 8 makes none though it
// says it did). MinGW's standard library makes no links, so Windows is asked itself.
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// The start's sweep (remove_unless_in_use, platform/file_in_use.h) caught
// between its look at a file and its removal, as a slow one is: it has the
// file as the sweep has it (Linux: an exclusive flock; Windows: open for
// removal) until it removes it and lets go.
class SweepCaughtMidway {
 public:
  // False from has_it() when the file could not be had (missing, or held).
  explicit SweepCaughtMidway(const std::filesystem::path& file);
  ~SweepCaughtMidway();  // lets go
  SweepCaughtMidway(const SweepCaughtMidway&) = delete;
  SweepCaughtMidway& operator=(const SweepCaughtMidway&) = delete;

  bool has_it() const;
  // The sweep's next step: Linux frees the name at once, Windows once it lets go.
  void remove();
  void let_go();

 private:
  std::filesystem::path file_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace vesperine::test
