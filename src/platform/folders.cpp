#include "platform/folders.h"

#include <cstdlib>
#include <fstream>

namespace vesperine {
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

std::string local_time_text(const char* pattern, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[256];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string local_time_text(const char* pattern) { return local_time_text(pattern, std::time(nullptr)); }

}  // namespace vesperine
