#include "platform/folders.h"

#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace vesperine {

#ifdef _WIN32

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &text)) && text != nullptr && *text != L'\0') out = text;
  ::CoTaskMemFree(text);  // also when the call failed
  return out;
}

}  // namespace

std::optional<std::filesystem::path> program_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);  // cut short: try a longer buffer
  }
  const std::filesystem::path self(buffer);
  if (!self.has_parent_path()) return std::nullopt;
  return self.parent_path();
}

KnownFolders system_known_folders() {
  KnownFolders f;
  f.roaming_data = known_folder(FOLDERID_RoamingAppData);
  f.profile = known_folder(FOLDERID_Profile);
  f.videos = known_folder(FOLDERID_Videos);
  std::error_code ec;
  f.temp = std::filesystem::temp_directory_path(ec);  // GetTempPathW
  if (ec) f.temp = std::filesystem::path(L"C:\\Windows\\Temp");
  return f;
}

#else

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

// XDG_VIDEOS_DIR="$HOME/Videos" in user-dirs.dirs; only $HOME is expanded, as xdg-user-dirs does.
std::optional<std::filesystem::path> xdg_videos(const std::filesystem::path& config,
                                                const std::filesystem::path& home) {
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) return home / std::filesystem::path(v.substr(5)).relative_path();
    if (!v.empty() && v.front() == '/') return std::filesystem::path(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return std::nullopt;
  return self.parent_path();
}

KnownFolders system_known_folders() {
  KnownFolders f;
  f.profile = env_path("HOME");
  f.roaming_data = env_path("XDG_CONFIG_HOME");
  if (!f.roaming_data && f.profile) f.roaming_data = *f.profile / ".config";
  if (f.profile) {
    f.videos = xdg_videos(f.roaming_data.value_or(*f.profile / ".config"), *f.profile);
    if (!f.videos) f.videos = *f.profile / "Videos";
  }
  f.temp = env_path("TMPDIR").value_or("/tmp");
  return f;
}

#endif

std::string local_time_text(const char* pattern, std::time_t when) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  char buf[256];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string local_time_text(const char* pattern) { return local_time_text(pattern, std::time(nullptr)); }

}  // namespace vesperine
