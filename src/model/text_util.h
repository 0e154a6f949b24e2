// Tidying text where it enters the model.
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

// Windows and old Mac line ends ("\r\n", "\r") become "\n". Song and
// announcement text goes through this wherever it enters the model.
std::string normalize_line_ends(std::string_view text);

// The text with every ill-formed UTF-8 piece replaced by one U+FFFD (a sequence
// cut short counts as one piece; any other bad byte as one each).
std::string to_valid_utf8(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesperine
