// Windows side of the file hold and the sweep's removal (see file_in_use.h).
#include <windows.h>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/file_in_use.h"

namespace vesperine {

namespace {

// A sweep has the file open for a few calls only; a hold tries again
// meanwhile, but never stalls its caller for long.
constexpr int kHoldAttempts = 50;

}  // namespace

FileHold::~FileHold() { release(); }

FileHold::FileHold(FileHold&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FileHold::operator bool() const { return handle_ != nullptr; }

void FileHold::release() {
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
}

FileHold FileHold::take(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Made and held in one call; without FILE_SHARE_DELETE nobody can remove
    // or rename it while the handle is open. The program's own streams share
    // reading and writing, so they open it beside the hold.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FileHold hold;
      hold.handle_ = h;
      return hold;
    }
    // A sweep has it open to remove it, or its removal is pending: it is gone in a moment.
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return {};
  }
  return {};
}

Removal remove_unless_in_use(const std::filesystem::path& path) {
  // Opened for removal itself, so the check and the removal are of one file:
  // a held file refuses the open. The link itself is opened, never what it
  // points at, and a folder cannot be opened this way.
  const HANDLE h = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION ? Removal::InUse : Removal::Kept;
  Removal result = Removal::Kept;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    // Removed when the handle closes, just below.
    if (::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) result = Removal::Removed;
  }
  ::CloseHandle(h);
  return result;
}

}  // namespace vesperine
