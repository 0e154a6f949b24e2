/*
 * Picks the display name out of a stored path, and makes and recognises the names of recordings.
 * Making and recognising share the same start and end constants, so the two stay in step when
 * either constant changes.
 */
#include "model/file_names.h"

#include <algorithm>

#include "model/text_util.h"

namespace vesperine {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

constexpr std::string_view kRecordingStart = "Service ", kRecordingEnd = ".mp4";

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What kRecordingTimePattern gives: "YYYY-MM-DD HH-MM-SS".
bool is_recording_time(std::string_view time) {
  // The length test comes first and keeps the fixed positions in range.
  if (time.size() != 19 || time[4] != '-' || time[7] != '-' || time[10] != ' ' || time[13] != '-' || time[16] != '-')
    return false;
  // Starts of the six number fields: four digits for the year, two for the others. Only digits are
  // checked, so month 99 passes.
  for (std::size_t at : {0u, 5u, 8u, 11u, 14u, 17u})
    if (!digits(time.substr(at, at == 0 ? 4 : 2))) return false;
  return true;
}

}  // namespace

std::string file_name_string(std::string_view raw) {
  const std::string whole = to_valid_utf8(raw);
  std::string_view rest = whole;
  // Repeats because removing a "." can expose another separator: "a/b/./" shrinks to "a/b/.",
  // "a/b/" and then "a/b", which gives "b".
  for (;;) {
    while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
    // "folder/." names the folder itself.
    if (rest.size() >= 2 && rest.back() == '.' && is_separator(rest[rest.size() - 2])) {
      rest.remove_suffix(1);
      continue;
    }
    break;
  }
  const std::size_t cut = rest.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  // "C:\" has lost its separator by now, so a bare "C:" is taken as a root and the whole text is
  // returned.
  const bool drive_root = cut == std::string_view::npos && name.size() == 2 && name[1] == ':';
  if (name.empty() || name == ".." || name == "." || drive_root) return whole;
  return std::string(name);
}

std::string recording_name(std::string_view local_time, int copy) {
  std::string name = std::string(kRecordingStart) + std::string(local_time);
  if (copy > 1) name += " (" + std::to_string(copy) + ")";
  return name + std::string(kRecordingEnd);
}

bool is_recording_name(std::string_view name) {
  if (!name.starts_with(kRecordingStart) || !name.ends_with(kRecordingEnd)) return false;
  name.remove_prefix(kRecordingStart.size());
  name.remove_suffix(kRecordingEnd.size());
  if (name.size() < 19 || !is_recording_time(name.substr(0, 19))) return false;
  std::string_view copy = name.substr(19);
  if (copy.empty()) return true;
  // The shortest copy mark is " (2)", four characters; the digits are what remains without " ("
  // and ")", hence size - 3.
  return copy.size() >= 4 && copy.starts_with(" (") && copy.ends_with(")") && digits(copy.substr(2, copy.size() - 3));
}

}  // namespace vesperine
