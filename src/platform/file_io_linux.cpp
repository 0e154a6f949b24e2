// Linux side of the settings file's file calls (see file_io.h).
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesperine {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Close and report: a failing close can be the first sign of a lost write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool fsync_retry(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a folder; the rename has happened either way.
  if (fd.ok()) fsync_retry(fd.get());
}

// Creates `path` afresh, readable by the user only: whatever stood there (an
// older file readable by others, a link, a pipe) is removed first.
bool write_private(const std::filesystem::path& path, const char* data, std::size_t size) {
  ::unlink(path.c_str());
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return false;
  if (::fchmod(fd.get(), 0600) != 0) return false;  // the umask may have taken the user's own write bit
  if (!write_all(fd.get(), data, size)) return false;
  if (!fsync_retry(fd.get())) return false;
  return fd.close();
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  FileRead r;
  // Non-blocking open: a pipe left under the file's name must not hang the start-up.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) {
    r.status = (errno == ENOENT || errno == ENOTDIR) ? FileReadStatus::Missing : FileReadStatus::Failed;
    r.error = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    r.error = std::strerror(errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error = "not a regular file";
    return r;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    r.status = FileReadStatus::TooLarge;
    return r;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = std::strerror(errno);
      return r;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      r.status = FileReadStatus::TooLarge;
      return r;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  r.status = FileReadStatus::Ok;
  r.bytes = std::move(bytes);
  return r;
}

bool replace_file_durably(const std::filesystem::path& temp, const std::filesystem::path& target,
                          const std::string& bytes) {
  if (!write_private(temp, bytes.data(), bytes.size())) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) return false;
  sync_folder(target);
  return true;
}

bool move_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  ::chmod(to.c_str(), 0600);
  sync_folder(to);
  return true;
}

bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  const FileRead r = read_whole_file(from, SIZE_MAX);
  if (r.status != FileReadStatus::Ok) return false;
  if (!write_private(to, r.bytes.data(), r.bytes.size())) return false;
  sync_folder(to);
  return true;
}

bool file_is_private(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600;
}

}  // namespace vesperine
