#include "app/count_text.h"

namespace vesperine {

std::string count_text(std::size_t n, std::string_view one, std::string_view many) {
  std::string out = std::to_string(n);
  out.push_back(' ');
  if (n == 1) {
    out.append(one);
  } else if (many.empty()) {
    out.append(one);
    out.push_back('s');
  } else {
    out.append(many);
  }
  return out;
}

}  // namespace vesperine
