// Reading outside bytes as UTF-8: FFmpeg's messages, device names, Bible files.
// Pure C++ on every platform; nothing is left for Windows.
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each broken sequence (its longest valid-looking start)
// replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vesperine
