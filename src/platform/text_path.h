#pragma once
// The one crossing between the program's text (UTF-8 in std::string) and file
// paths. Settings, saved lists, FFmpeg's arguments and the screen all carry
// UTF-8; a path made from a plain std::string, or read back with .string(),
// goes through the system's narrow code page on Windows, where a name such as
// "Grüße" comes out as question marks. These two go through char8_t instead.
// Linux: the bytes as they are, in both directions (names that are not valid
// UTF-8 survive the round trip). Windows: UTF-8 <-> UTF-16 by the standard
// library, and C files opened by their UTF-16 name; nothing left to write.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesperine {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// std::fopen for a path: on Windows the narrow name would go through the code page.
inline std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace vesperine
