// Windows side of the settings file's file calls (see file_io.h).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/file_io.h"
#include "platform/text_path.h"
#include "platform/win_common.h"

namespace vesperine {

namespace {

class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (ok()) ::CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  // Close and report: a failing close can be the first sign of a lost write.
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The SID of the user the program runs as (a copy in LocalAlloc'd memory).
std::unique_ptr<void, LocalFreer> user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<void, LocalFreer> info(size ? ::LocalAlloc(LMEM_FIXED, size) : nullptr);
  std::unique_ptr<void, LocalFreer> sid;
  if (info && ::GetTokenInformation(token, TokenUser, info.get(), size, &size)) {
    const PSID user = static_cast<TOKEN_USER*>(info.get())->User.Sid;
    const DWORD length = ::GetLengthSid(user);
    sid.reset(::LocalAlloc(LMEM_FIXED, length));
    if (sid && !::CopySid(length, sid.get(), user)) sid.reset();
  }
  ::CloseHandle(token);
  return sid;
}

// The closest thing to mode 0600: a protected DACL (nothing inherited from the
// folder) that allows the user and the system account (which backup and
// indexing services run as, as root reads any file on Linux) and nobody else.
std::unique_ptr<void, LocalFreer> private_descriptor() {
  const auto sid = user_sid();
  if (!sid) return nullptr;
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(sid.get(), &sid_text)) return nullptr;
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")(A;;FA;;;SY)";
  ::LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

// The descriptor's own "protected" mark keeps the folder's entries out. Set
// straight on the file: SetNamedSecurityInfoW would also work out inheritance,
// which wine gets wrong (it adds the folder's entries back).
bool make_private(const std::filesystem::path& path) {
  const auto descriptor = private_descriptor();
  return descriptor && ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.get());
}

constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Creates `path` afresh, readable by the user only: whatever stood there (an
// older file readable by others, a read-only one, a link) is removed first, so
// its permissions are never reused.
bool write_private(const std::filesystem::path& path, const char* data, std::size_t size) {
  const std::wstring name = path.wstring();
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(name.c_str());  // a failure shows in the create below
  const auto descriptor = private_descriptor();
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  File file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  if (!::FlushFileBuffers(file.get())) return false;
  return file.close();
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  FileRead r;
  // Others may go on reading, writing or renaming it meanwhile, as on Linux.
  File file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) {
    const DWORD e = ::GetLastError();
    r.status = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? FileReadStatus::Missing
                                                                          : FileReadStatus::Failed;
    r.error = system_error_text(e);
    return r;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    r.error = "not a regular file";
    return r;
  }
  const std::uint64_t length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (length > max_bytes) {
    r.status = FileReadStatus::TooLarge;
    return r;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      r.error = system_error_text(::GetLastError());
      return r;
    }
    if (n == 0) break;
    if (bytes.size() + n > max_bytes) {
      r.status = FileReadStatus::TooLarge;
      return r;
    }
    bytes.append(buf, n);
  }
  r.status = FileReadStatus::Ok;
  r.bytes = std::move(bytes);
  return r;
}

bool replace_file_durably(const std::filesystem::path& temp, const std::filesystem::path& target,
                          const std::string& bytes) {
  if (!write_private(temp, bytes.data(), bytes.size())) return false;
  // Write-through: the call returns once the rename itself is on the disk.
  return ::MoveFileExW(temp.c_str(), target.c_str(), kMoveFlags) != 0;
}

bool move_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), kMoveFlags)) return false;
  make_private(to);  // the move has happened either way
  return true;
}

bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  const FileRead r = read_whole_file(from, SIZE_MAX);
  if (r.status != FileReadStatus::Ok) return false;
  return write_private(to, r.bytes.data(), r.bytes.size());
}

bool file_is_private(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  // No DACL at all means everyone may do everything. Whether the entries were
  // inherited does not matter here: only whom they let in.
  if (!dacl) return false;
  const auto user = user_sid();
  if (!user) return false;
  bool user_allowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // a refusal lets nobody in
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (::EqualSid(sid, user.get())) {
      const ACCESS_MASK mask = static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
      user_allowed = user_allowed || ((mask & FILE_GENERIC_READ) == FILE_GENERIC_READ &&
                                      (mask & FILE_GENERIC_WRITE) == FILE_GENERIC_WRITE);
    } else if (!::IsWellKnownSid(sid, WinLocalSystemSid)) {
      return false;
    }
  }
  return user_allowed;
}

}  // namespace vesperine
