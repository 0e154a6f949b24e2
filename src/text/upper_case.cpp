#include "text/upper_case.h"

#include "text/unicode.h"

namespace vesperine {

// The root rules, whatever the machine's language (no Turkish dotted i);
// ill-formed bytes become U+FFFD.
std::string to_upper_text(std::string_view utf8) { return to_upper_full(utf8); }

}  // namespace vesperine
