// Tidying text where it enters the model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// The text with every ill-formed UTF-8 piece replaced by one U+FFFD (a sequence
// cut short counts as one piece; any other bad byte as one each).
std::string to_valid_utf8(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `s` (1..4), with its
// code point in `cp`; 0 when it is ill-formed or `s` is empty.
std::size_t decode_code_point(std::string_view s, char32_t& cp);

// The Unicode White_Space property: ASCII tab..carriage return and space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Without white space (the Unicode White_Space set) at either end. Ill-formed
// bytes count as text and stay.
std::string_view trim_unicode(std::string_view text);

// The pieces between runs of white space (Unicode White_Space); no empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

}  // namespace vesperine
