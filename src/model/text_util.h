// Tidying text where it enters the model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

// The text with every ill-formed UTF-8 piece replaced by one U+FFFD (a sequence
// cut short counts as one piece; any other bad byte as one each).
std::string to_valid_utf8(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// ---- Reading UTF-8: the program's one decoder ----
// An ill-formed piece is the longest start of a well-formed sequence, or one
// byte that starts none (a surrogate or overlong form is one piece per byte).
// Whoever replaces bad bytes puts one U+FFFD for each piece, as ICU and the
// browsers do, so a cut sequence never swallows the character after it.

namespace utf8_detail {
// Length of the well-formed sequence at p (1..4) with its code point in `cp`;
// else 0, with the length of the ill-formed piece in `bad`. Needs n >= 1.
inline std::size_t read_sequence(const unsigned char* p, std::size_t n, char32_t& cp, std::size_t& bad) {
  bad = 1;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // overlong
    else if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // overlong
    else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  std::size_t ok = 1;
  for (; ok < len && ok < n; ++ok) {
    const unsigned char b = p[ok];
    if (b < (ok == 1 ? lo : 0x80) || b > (ok == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (ok == len) return len;
  bad = ok;
  return 0;
}
}  // namespace utf8_detail

// The well-formed sequence at the start of `s`: its length (1..4) with its code
// point in `cp`; 0 when it is ill-formed or `s` is empty.
inline std::size_t decode_code_point(std::string_view s, char32_t& cp) {
  std::size_t bad;
  return s.empty() ? 0 : utf8_detail::read_sequence(reinterpret_cast<const unsigned char*>(s.data()), s.size(), cp, bad);
}

// The character at byte `i` of `s` (i < s.size()), moving `i` past it; an
// ill-formed piece reads as one U+FFFD.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
  char32_t cp;
  std::size_t bad;
  const std::size_t len =
      utf8_detail::read_sequence(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, cp, bad);
  i += len != 0 ? len : bad;
  return len != 0 ? cp : char32_t{0xFFFD};
}

// The Unicode White_Space property: ASCII tab..carriage return and space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Without white space (the Unicode White_Space set) at either end. Ill-formed
// bytes count as text and stay.
std::string_view trim_unicode(std::string_view text);

// The pieces between runs of white space (Unicode White_Space); no empty pieces.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// A length of time in whole seconds (cut, not rounded): "mm:ss" below an
// hour, "h:mm:ss" from then on. NaN and negative times read as zero.
std::string duration_text(double seconds);

}  // namespace vesperine
