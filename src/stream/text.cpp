/*
 * Trims and splits UTF-8 text at Unicode white space without copying: the results are views into
 * the caller's bytes, so those must outlive them. Both functions step through the text with
 * decode_one and test each code point with is_white_space. A byte that starts no well-formed
 * sequence counts as ordinary text, so damaged input is kept, not dropped.
 */
#include "stream/text.h"

#include <cstdint>

namespace vesperine {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is
// ill-formed. `cp` receives the code point.
std::size_t decode_one(std::string_view s, char32_t& cp) {
  // s must not be empty; the loops below guarantee it.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 passes the byte tests above but gives 0, below the three-byte minimum 0x800, so it is
  // refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  // From the front.
  while (!text.empty()) {
    char32_t cp;
    std::size_t n = decode_one(text, cp);
    if (n == 0 || !is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  // From the back: step over continuation bytes to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t n = decode_one(text.substr(start), cp);
    // The sequence must end exactly where the text does. For the bytes 20 80 the start is the
    // space, but n is 1 and not 2, so the stray byte stays.
    if (n != text.size() - start || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp;
    std::size_t n = decode_one(text.substr(i), cp);
    const bool space = n != 0 && is_white_space(cp);
    // One bad byte is stepped over, so the loop moves on and the byte joins the current word.
    if (n == 0) n = 1;
    if (space) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

}  // namespace vesperine
