#pragma once

#include "model/text_util.h"
// The Unicode rules the text engine, the Bible store, the reference parser, the
// word search and the slide splitter share: full case mapping, alphanumerics and letters, and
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
// Characters that steer or break text rather than show in it: the controls
// (Cc, U+0085 among them), the format characters (Cf: direction marks,
// overrides and isolates, zero-width ones, the soft hyphen, U+FEFF) and the
// line and paragraph separators (Zl, Zp).
bool is_control_or_format(char32_t c);

// Checking and repairing UTF-8 (is_valid_utf8, to_valid_utf8) and White_Space
// trimming and splitting (trim_unicode, split_unicode_white_space): model/text_util.h.

// Reading UTF-8 a character at a time (next_code_point): model/text_util.h.
// Code points of the text, one U+FFFD for each ill-formed piece.
std::u32string decode_utf8(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);

}  // namespace vesperine
