#pragma once

#include "model/text_util.h"
// The Unicode rules the Bible store, the reference parser, the word search and
// the slide splitter share: full case mapping, alphanumerics and letters, and
// reading code points, from tables generated out of the Unicode Character
// Database at build time; texts stay UTF-8 throughout.

#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// Full Unicode case mapping with the root (language-neutral) rules, so one
// letter may become several ("ß" upper-cases to "SS"). Ill-formed UTF-8 in the
// input becomes U+FFFD.
std::string to_lower_full(std::string_view utf8);
std::string to_upper_full(std::string_view utf8);

// Character classes by code point.
bool is_alphanumeric(char32_t c);  // Alphabetic or any numeric category
bool is_letter(char32_t c);        // general category L (any script)

// Checking and repairing UTF-8 (is_valid_utf8, to_valid_utf8) and White_Space
// trimming and splitting (trim_unicode, split_unicode_white_space): model/text_util.h.

// Code points of well-formed UTF-8 (ill-formed bytes read as U+FFFD).
std::u32string decode_utf8(std::string_view utf8);
// The code point at byte `i` (U+FFFD when ill-formed); moves `i` past it.
char32_t next_code_point(std::string_view utf8, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace vesperine
