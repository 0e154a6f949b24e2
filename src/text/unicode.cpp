#include "text/unicode.h"

#include "unicode_tables.h"

#include <cstdint>

namespace vesperine {

namespace {

namespace ut = unicode_tables;

constexpr char32_t kReplacement = 0xFFFD;

inline std::uint8_t props_of(char32_t c) {
  if (c >= 0x110000) return ut::kCn;
  return ut::props_stage2[(static_cast<std::size_t>(ut::props_stage1[c >> ut::kBlockShift]) << ut::kBlockShift) |
                          (c & ut::kBlockMask)];
}

inline const ut::CaseRecord& case_of(char32_t c) {
  if (c >= 0x110000) return ut::kCaseRecords[0];
  return ut::kCaseRecords[ut::case_stage2[(static_cast<std::size_t>(ut::case_stage1[c >> ut::kBlockShift])
                                           << ut::kBlockShift) |
                                          (c & ut::kBlockMask)]];
}

inline void append_cp(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}

// Appends the full mapping (a record's string when it has one, else its delta).
inline void append_mapped(std::string& out, char32_t c, std::int32_t delta, std::uint16_t full) {
  if (full == 0) {
    append_cp(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + delta));
    return;
  }
  const char32_t* s = &ut::kCaseStrings[full];
  for (char32_t k = 0; k < s[0]; ++k) append_cp(out, s[1 + k]);
}

bool all_ascii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// A capital sigma lowers to the final form when a cased letter comes before it
// and none after it, case-ignorable characters (apostrophes, marks) skipped
// both ways.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
  std::size_t k = at;
  bool cased_before = false;
  while (k > 0) {
    const std::uint8_t p = props_of(text[--k]);
    if (p & ut::kCaseIgnorable) continue;
    cased_before = (p & ut::kCased) != 0;
    break;
  }
  if (!cased_before) return false;
  for (k = at + 1; k < text.size(); ++k) {
    const std::uint8_t p = props_of(text[k]);
    if (p & ut::kCaseIgnorable) continue;
    return (p & ut::kCased) == 0;
  }
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  // Nearly every verse and name is ASCII plus typographic punctuation (curly
  // quotes, dashes, U+0080-U+00BF, U+2000-U+207F). Those characters have no
  // case and cannot change a neighbour's (only a capital sigma looks at its
  // context), so byte-wise ASCII lowering gives the full mapping for them.
  // Anything else goes through the tables.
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
  // The prefix stays; the rest is mapped from code points, which a capital
  // sigma needs to look both ways (into the prefix too).
  const std::u32string text = decode_utf8(utf8);
  std::size_t at = 0;
  for (std::size_t b = 0; b < i; ++at) b += text[at] < 0x80 ? 1 : text[at] < 0x800 ? 2 : 3;
  out.resize(i);
  out.reserve(n + n / 4);
  for (; at < text.size(); ++at) {
    const char32_t c = text[at];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == kCapitalSigma) {
      append_cp(out, is_final_sigma(text, at) ? kFinalSigma : 0x03C3);
    } else {
      const ut::CaseRecord& r = case_of(c);
      append_mapped(out, c, r.lower_delta, r.lower_full);
    }
  }
  return out;
}

std::string to_upper_full(std::string_view utf8) {
  if (all_ascii(utf8)) {
    std::string out(utf8);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return out;
  }
  const std::size_t n = utf8.size();
  std::string out;
  out.reserve(n + n / 4);
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = next_code_point(utf8, i);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else {
      const ut::CaseRecord& r = case_of(c);
      append_mapped(out, c, r.upper_delta, r.upper_full);
    }
  }
  return out;
}

bool is_alphanumeric(char32_t c) {
  const std::uint8_t p = props_of(c);
  if (p & ut::kAlphabetic) return true;
  const std::uint8_t gc = p & ut::kCategoryMask;
  return gc == ut::kNd || gc == ut::kNl || gc == ut::kNo;
}

bool is_letter(char32_t c) { return (props_of(c) & ut::kCategoryMask) <= ut::kLo; }

bool is_control_or_format(char32_t c) {
  const std::uint8_t gc = props_of(c) & ut::kCategoryMask;
  return gc == ut::kCc || gc == ut::kCf || gc == ut::kZl || gc == ut::kZp;
}

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) out.push_back(next_code_point(utf8, i));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form.
  append_cp(out, (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? kReplacement : c);
}

}  // namespace vesperine
