#include "bible/unicode.h"

#include "model/text_util.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace vesperine {

namespace {

// Reads the code point at i and moves i past it; ill-formed bytes give a negative value.
inline UChar32 read_cp(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

bool all_ascii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  // Nearly every verse and name is ASCII plus typographic punctuation (curly
  // quotes, dashes, U+0080-U+00BF, U+2000-U+207F). Those characters have no
  // case and cannot change a neighbour's (only a capital sigma looks at its
  // context), so byte-wise ASCII lowering gives the full mapping for them.
  // Anything else goes to ICU.
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::string out(n, '\0');
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
    } else if (c == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0xBF) {
      out[i] = static_cast<char>(c);
      out[i + 1] = static_cast<char>(s[i + 1]);
      i += 2;
    } else if (c == 0xE2 && i + 2 < n && (s[i + 1] == 0x80 || s[i + 1] == 0x81) && s[i + 2] >= 0x80 &&
               s[i + 2] <= 0xBF) {
      out[i] = static_cast<char>(c);
      out[i + 1] = static_cast<char>(s[i + 1]);
      out[i + 2] = static_cast<char>(s[i + 2]);
      i += 3;
    } else {
      break;
    }
  }
  if (i == n) return out;
  // ICU passes ill-formed bytes through; replace them first, as promised.
  const std::string valid = to_valid_utf8(utf8);
  out.clear();
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

std::string to_upper_full(std::string_view utf8) {
  if (all_ascii(utf8)) {
    std::string out(utf8);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return out;
  }
  const std::string valid = to_valid_utf8(utf8);
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  const int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

char32_t next_code_point(std::string_view utf8, std::size_t& i) {
  auto at = static_cast<int32_t>(i);
  const UChar32 c = read_cp(utf8, at);
  i = static_cast<std::size_t>(at);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(utf8.size());
  while (i < n) {
    const UChar32 c = read_cp(utf8, i);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

}  // namespace vesperine
