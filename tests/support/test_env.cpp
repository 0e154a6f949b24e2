#include "support/test_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "stream/encoder_args.h"

namespace vesperine::test {

std::filesystem::path ffmpeg_program() {
  if (const char* env = std::getenv("VESPERINE_TEST_FFMPEG"); env && *env) return env;
  return VESPERINE_TEST_FFMPEG;
}

const std::optional<FfmpegInfo>& probed_ffmpeg() {
  static const std::optional<FfmpegInfo> info = [] {
    std::optional<FfmpegProbe> probe = probe_ffmpeg(ffmpeg_program());
    return probe ? std::optional<FfmpegInfo>(std::move(probe->info)) : std::nullopt;
  }();
  return info;
}

bool ffmpeg_named_by_environment() {
  const char* env = std::getenv("VESPERINE_TEST_FFMPEG");
  return env && *env;
}

bool write_recording(const std::filesystem::path& file, bool pictures, int seconds) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> argv = {utf8_of(ffmpeg_program()), "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=s=320x180:r=30:d=" + d, "-f", "lavfi", "-i", "sine=d=" + d, "-map", "0:v",
                                   "-map", "1:a", "-c:v", "libx264", "-g", "30", "-c:a", "aac"};
  for (std::string& a : recording_output_args(file)) argv.push_back(std::move(a));
  if (!run_with_timeout(argv, false, false, 60000).success()) return false;
  if (pictures) return true;
  const std::string bytes = read_file(file);
  const std::size_t moof = bytes.find("moof");
  if (moof == std::string::npos || moof < 4) return false;
  write_file(file, bytes.substr(0, moof - 4));
  return true;
}

std::filesystem::path stand_in_tool() { return VESPERINE_STAND_IN; }

std::filesystem::path stand_in_program(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& script) {
#ifdef _WIN32
  const auto path = dir / (name + ".exe");
#else
  const auto path = dir / name;
#endif
  std::filesystem::copy_file(stand_in_tool(), path, std::filesystem::copy_options::overwrite_existing);
  write_file(path.string() + ".script", script);
  return path;
}

TempDir::TempDir() {
  // create_directory is false when the name is taken, so two tests never share
  // a folder; the random names keep the tries few.
  const auto base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "vesperine-test-%016llx", static_cast<unsigned long long>(gen()));
    const auto candidate = base / name;
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// Read as the product reads its own files: on Windows an ifstream opens without
// sharing delete access, so it fails while a rename that has just put the file
// in place still holds it (a saved file that was "there but empty").
std::string read_file(const std::filesystem::path& p) {
  return read_whole_file(p, std::numeric_limits<std::size_t>::max() / 2).bytes;
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
  // Made only if something is there now.
  return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
#endif
}

#ifdef _WIN32
// As remove_unless_in_use opens it: for removal, sharing reading and writing.
SweepCaughtMidway::SweepCaughtMidway(const std::filesystem::path& file) : file_(file) {
  const HANDLE h = ::CreateFileW(file.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

SweepCaughtMidway::~SweepCaughtMidway() { let_go(); }

bool SweepCaughtMidway::has_it() const { return handle_ != nullptr; }

void SweepCaughtMidway::remove() {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  if (handle_ != nullptr) ::SetFileInformationByHandle(handle_, FileDispositionInfo, &dispose, sizeof dispose);
}

void SweepCaughtMidway::let_go() {
  if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
}
#else
// As remove_unless_in_use locks it: exclusively, without waiting.
SweepCaughtMidway::SweepCaughtMidway(const std::filesystem::path& file) : file_(file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ::close(std::exchange(fd_, -1));
}

SweepCaughtMidway::~SweepCaughtMidway() { let_go(); }

bool SweepCaughtMidway::has_it() const { return fd_ >= 0; }

void SweepCaughtMidway::remove() {
  if (fd_ >= 0) ::unlink(file_.c_str());
}

void SweepCaughtMidway::let_go() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}
#endif

}  // namespace vesperine::test
