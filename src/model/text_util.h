// Tidying text where it enters the model.
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

// Windows and old Mac line ends ("\r\n", "\r") become "\n". Song and
// announcement text goes through this wherever it enters the model.
std::string normalize_line_ends(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace vesperine
