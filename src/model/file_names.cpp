#include "model/file_names.h"

#include "model/text_util.h"

namespace vesperine {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string file_name_string(std::string_view raw) {
  const std::string whole = to_valid_utf8(raw);
  std::string_view rest = whole;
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
  const bool drive_root = cut == std::string_view::npos && name.size() == 2 && name[1] == ':';
  if (name.empty() || name == ".." || name == "." || drive_root) return whole;
  return std::string(name);
}

}  // namespace vesperine
