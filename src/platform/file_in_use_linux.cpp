// Linux side of the file hold and the sweep's removal (see file_in_use.h).
#include "platform/file_in_use.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/process.h"

namespace vesperine {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FileHold::~FileHold() { release(); }

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHold::operator bool() const { return fd_ >= 0; }

void FileHold::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FileHold FileHold::take(const std::filesystem::path& path, const std::function<bool()>& keep_waiting) {
  for (;;) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EINTR) continue;
      return {};  // a link (ELOOP), a folder, no folder: nothing a wait would change
    }
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return {};
      // A sweep has it. It never waits while it does, so this wait ends
      // however long the sweep is kept from finishing (a busy machine): then
      // the file is gone (and made again below) or free. Given up, the file
      // would be used without a hold, and the sweep could still take it.
      if (keep_waiting && !keep_waiting()) return {};
      int locked = 0;
      while ((locked = ::flock(fd.get(), LOCK_SH)) != 0 && errno == EINTR) {
      }
      if (locked != 0) return {};
    }
    // A sweep may have locked and removed the file between its making and
    // our lock: the hold would then keep nothing, so it is made again.
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) return {};
    if (held.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 || !same_file(held, named)) continue;
    FileHold hold;
    hold.fd_ = fd.release();
    return hold;
  }
}

bool FileHold::write_at(std::uint64_t offset_bytes, const void* data, std::size_t size_bytes) {
  const auto* bytes = static_cast<const char*>(data);
  while (fd_ >= 0 && size_bytes > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, size_bytes, static_cast<off_t>(offset_bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset_bytes += static_cast<std::uint64_t>(n);
    size_bytes -= static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool FileHold::truncate() { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

Removal remove_unless_in_use(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a device or a pipe could do something.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return Removal::Kept;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Removal::Kept;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Any other failure (a file system without locks) cannot tell: left alone.
    return errno == EWOULDBLOCK ? Removal::InUse : Removal::Kept;
  }
  // The name may have been given another file since it was looked at.
  struct stat locked {};
  if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode) || ::lstat(path.c_str(), &named) != 0 ||
      !same_file(locked, named))
    return Removal::Kept;
  return ::unlink(path.c_str()) == 0 ? Removal::Removed : Removal::Kept;
}

}  // namespace vesperine
