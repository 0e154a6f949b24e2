/*
 * Cleans, checks, trims and splits UTF-8 text, and formats durations. The text functions walk the
 * bytes with the shared decoder in the header, moving on by the length it reports. Trimming and
 * splitting return views into the caller's text, so that text must outlive the results.
 */
#include "model/text_util.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vesperine {

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t bad;
    // On failure bad is at least 1, so the loop moves on whatever the input. A cut sequence such
    // as E2 82 before a letter gives one replacement character, and the letter is kept.
    const std::size_t len = utf8_detail::read_sequence(p + i, text.size() - i, cp, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most text (Bible files above all) is ASCII.
    if (i + 8 <= n) {
      // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so byte
      // order does not matter.
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    char32_t cp;
    std::size_t bad;
    const std::size_t len = utf8_detail::read_sequence(p + i, n - i, cp, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  // From the front.
  while (!text.empty()) {
    char32_t cp;
    std::size_t n = decode_code_point(text, cp);
    if (n == 0 || !is_unicode_white_space(cp)) break;
    text.remove_prefix(n);
  }
  // From the back: step over continuation bytes to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t n = decode_code_point(text.substr(start), cp);
    // The character must end exactly at the end of the text. A space followed by a stray 0x80
    // decodes to length 1 where 2 bytes remain, so trimming stops and both stay.
    if (n != text.size() - start || !is_unicode_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp;
    std::size_t n = decode_code_point(text.substr(i), cp);
    const bool space = n != 0 && is_unicode_white_space(cp);
    // An ill-formed byte counts as text, one byte at a time, so it joins the current piece.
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

std::string duration_text(double seconds) {
  // Infinity also reads as zero. 3599.9 gives "59:59" and 3661 gives "1:01:01".
  const long long total = seconds > 0.0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
  char buf[48];
  if (total < 3600) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  }
  return buf;
}

}  // namespace vesperine
