// Full Unicode upper-casing of UTF-8 text (one character may become several:
// "ß" becomes "SS"), language-neutral.
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

std::string to_upper_text(std::string_view utf8);

}  // namespace vesperine
