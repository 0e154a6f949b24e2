// What both sides of the window list share: the line shape.
#include "platform/window_list.h"

namespace vesperine {

std::string window_lines(const std::vector<ListedWindow>& windows) {
  auto flat = [](std::string text) {
    for (auto& ch : text)
      if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    return text;
  };
  std::string text;
  for (const auto& w : windows) text += flat(w.process) + "\t" + flat(w.title) + "\n";
  return text;
}

}  // namespace vesperine
