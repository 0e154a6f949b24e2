#include "text/upper_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vesperine {

std::string to_upper_text(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale: no Turkish dotted-i rules whatever the machine's language.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vesperine
