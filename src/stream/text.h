// Small text helpers for what FFmpeg and the operator hand us: trimming white
// space as Unicode defines it, and reading bytes as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// Without white space (the Unicode White_Space set) at either end.
std::string_view trim_unicode(std::string_view text);

// The pieces between runs of white space (Unicode White_Space); no empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vesperine
