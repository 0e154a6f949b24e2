#include "text/upper_case.h"

#include <algorithm>
#include <climits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vesperine {

std::string to_upper_text(std::string_view utf8) {
  // ICU lengths are 32-bit; no text on a slide comes near that.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
  // The root locale: no Turkish dotted-i rules whatever the machine's language.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vesperine
