// Known folders and local time formatting.
// Linux: $XDG_CONFIG_HOME (else ~/.config) for roaming data, $HOME for the
// profile, the XDG videos folder (~/.config/user-dirs.dirs) else ~/Videos,
// $TMPDIR else /tmp; the program's own folder from /proc/self/exe.
// Windows: SHGetKnownFolderPath for RoamingAppData, Profile and Videos,
// GetTempPathW, GetModuleFileNameW for the program's folder; nothing left to write.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace vesperine {

struct KnownFolders {
  std::optional<std::filesystem::path> roaming_data;  // where "Vesperine" lives
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> videos;
  std::filesystem::path temp;
};

// Reads the folders from the environment once per call. Tests build a
// KnownFolders by hand instead and pass it where folders are needed.
KnownFolders system_known_folders();

// The folder the running program's file is in; nothing when it cannot be read.
std::optional<std::filesystem::path> program_folder();

// Local time as text with a strftime pattern, e.g. "%Y-%m-%d %H-%M-%S".
std::string local_time_text(const char* pattern);
std::string local_time_text(const char* pattern, std::time_t when);

}  // namespace vesperine
