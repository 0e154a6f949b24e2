// Reading outside bytes as UTF-8.
// Pure C++ on every platform; nothing is left for Windows.

#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace vesperine {

namespace {

// Length of the well-formed sequence at i, or 0; `ok` is how many of its bytes
// looked right (at least 1), which is how much a broken sequence swallows.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& ok) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = byte(i);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  ok = 1;
  if (c < 0x80) {
    return 1;
  } else if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  while (ok < len && i + ok < bytes.size()) {
    const unsigned char b = byte(i + ok);
    const unsigned char l = ok == 1 ? lo : 0x80, h = ok == 1 ? hi : 0xbf;
    if (b < l || b > h) break;
    ++ok;
  }
  return ok == len ? len : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time: most text is ASCII.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t ok = 0;
    const std::size_t len = sequence_at(bytes, i, ok);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t ok = 0;
    const std::size_t len = sequence_at(bytes, i, ok);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      i += ok;
    }
  }
  return out;
}

}  // namespace vesperine
