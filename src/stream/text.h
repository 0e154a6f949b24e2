// Small text helpers for what FFmpeg and the operator hand us: trimming white
// space as Unicode defines it, and reading bytes as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/text_util.h"

namespace vesperine {

// Without white space (the Unicode White_Space set) at either end.
std::string_view trim_unicode(std::string_view text);

// The pieces between runs of white space (Unicode White_Space); no empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// Checking and repairing UTF-8: is_valid_utf8 and to_valid_utf8 in model/text_util.h.

}  // namespace vesperine
