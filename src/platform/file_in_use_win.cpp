// Windows side of the file hold and the sweep's removal (see file_in_use.h).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/file_in_use.h"

namespace vesperine {

namespace {

// The system's own status beneath the last call's error: ERROR_ACCESS_DENIED
// stands for a pending removal and for refusals that last alike.
using GetLastStatus = LONG(WINAPI*)();
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

GetLastStatus last_status_reader() {
  static const auto read = reinterpret_cast<GetLastStatus>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  return read;
}

// The refusals a sweep makes: it has the file open for removal, or has marked
// it removed and not yet let go. Either is over in a moment; a folder or an
// access rule at the name is not, and trying again would only stall the
// caller. Without the status a refusal counts as lasting: a hold missed is a
// block of sound lost, a wait for what never ends would stall the caller.
bool refused_by_sweep(DWORD error, LONG status) {
  return error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && status == kStatusDeletePending);
}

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

FileHold FileHold::take(const std::filesystem::path& path, const std::function<bool()>& keep_waiting) {
  // Found before the first try: finding it could overwrite the status to read.
  const GetLastStatus last_status = last_status_reader();
  for (;;) {
    // Made and held in one call; without FILE_SHARE_DELETE nobody can remove
    // or rename it while the handle is open. The program's own streams share
    // reading and writing, so they open it beside the hold.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      FileHold hold;
      hold.handle_ = h;
      return hold;
    }
    // Read before any other call can replace them.
    const DWORD error = ::GetLastError();
    const LONG status = last_status != nullptr ? last_status() : 0;
    if (!refused_by_sweep(error, status)) return {};
    // The sweep never waits while it has the file, so this wait ends however
    // long it is kept from finishing (a busy machine): given up, the file would
    // be used without a hold.
    if (keep_waiting && !keep_waiting()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool FileHold::write_at(std::uint64_t offset_bytes, const void* data, std::size_t size_bytes) {
  const auto* bytes = static_cast<const char*>(data);
  while (handle_ != nullptr && size_bytes > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset_bytes);
    at.OffsetHigh = static_cast<DWORD>(offset_bytes >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size_bytes, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &written, &at) || written == 0) return false;
    bytes += written;
    offset_bytes += written;
    size_bytes -= written;
  }
  return handle_ != nullptr;
}

bool FileHold::truncate() {
  FILE_END_OF_FILE_INFO end{};
  return handle_ != nullptr &&
         ::SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &end, sizeof end);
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
