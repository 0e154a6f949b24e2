/*
 * Reads a typed passage reference and finds its book in a table of display names and aliases.
 * parse_reference cuts the text where the chapter number begins, passes the front part through
 * normalize_book_name and find_book, and reads up to three numbers from the rest as chapter, verse
 * and end verse. Typed names and display names go through the same normalization, while the
 * aliases are written in that form by hand, so a change to the normalizing rules must be carried
 * over to the alias lists. The table's order matters twice: a book's position is its index, and it
 * settles ties between abbreviations.
 */
#include "bible/reference.h"

#include <algorithm>

#include "text/unicode.h"

namespace vesperine {

namespace {

using namespace std::string_view_literals;

// BOOKS refers to these arrays through spans and copies nothing, so they must live as long as it
// does, which namespace scope ensures. Write each entry as normalize_book_name would return it:
// lower case, without spaces or full stops, and with a digit for a leading "ii" or "first". An
// entry in another form would never equal what was typed.
template <std::size_t N>
using Aliases = std::array<std::string_view, N>;

// Aliases per book, in the order they are tried.
constexpr Aliases<3> kGen{"gen", "ge", "gn"};
constexpr Aliases<3> kExo{"exo", "ex", "exod"};
constexpr Aliases<3> kLev{"lev", "le", "lv"};
constexpr Aliases<4> kNum{"num", "nu", "nm", "nb"};
constexpr Aliases<3> kDeu{"deut", "deu", "dt"};
constexpr Aliases<3> kJos{"josh", "jos", "jsh"};
constexpr Aliases<4> kJdg{"judg", "jdg", "jg", "jdgs"};
constexpr Aliases<3> kRut{"ruth", "rth", "ru"};
// normalize_book_name leaves a single leading "i" alone, so "I Sam" arrives as "isam" and needs
// its own alias. The same goes for "ikings" and "icor".
constexpr Aliases<5> k1Sa{"1sam", "1sa", "1sm", "isam", "1samuel"};
constexpr Aliases<4> k2Sa{"2sam", "2sa", "2sm", "2samuel"};
constexpr Aliases<5> k1Ki{"1kgs", "1ki", "1kin", "ikings", "1kings"};
constexpr Aliases<4> k2Ki{"2kgs", "2ki", "2kin", "2kings"};
constexpr Aliases<4> k1Ch{"1chr", "1ch", "1chron", "1chronicles"};
constexpr Aliases<4> k2Ch{"2chr", "2ch", "2chron", "2chronicles"};
constexpr Aliases<2> kEzr{"ezra", "ezr"};
constexpr Aliases<2> kNeh{"neh", "ne"};
constexpr Aliases<3> kEst{"esth", "est", "es"};
constexpr Aliases<2> kJob{"job", "jb"};
constexpr Aliases<6> kPsa{"ps", "psa", "psalm", "pslm", "psm", "pss"};
constexpr Aliases<4> kPro{"prov", "pro", "prv", "pr"};
constexpr Aliases<4> kEcc{"eccl", "ecc", "ec", "qoh"};
// "songofsongs" and "canticles" have to be listed because neither is a beginning of the display
// name's form, "songofsolomon".
constexpr Aliases<6> kSng{"song", "sos", "so", "canticles", "songofsongs", "sng"};
constexpr Aliases<2> kIsa{"isa", "is"};
constexpr Aliases<3> kJer{"jer", "je", "jr"};
constexpr Aliases<2> kLam{"lam", "la"};
constexpr Aliases<3> kEzk{"ezek", "eze", "ezk"};
constexpr Aliases<3> kDan{"dan", "da", "dn"};
constexpr Aliases<2> kHos{"hos", "ho"};
constexpr Aliases<2> kJol{"joel", "jl"};
constexpr Aliases<2> kAmo{"amos", "am"};
constexpr Aliases<2> kOba{"obad", "ob"};
constexpr Aliases<3> kJon{"jonah", "jnh", "jon"};
constexpr Aliases<2> kMic{"mic", "mc"};
constexpr Aliases<2> kNam{"nah", "na"};
constexpr Aliases<2> kHab{"hab", "hb"};
constexpr Aliases<3> kZep{"zeph", "zep", "zp"};
constexpr Aliases<2> kHag{"hag", "hg"};
constexpr Aliases<3> kZec{"zech", "zec", "zc"};
constexpr Aliases<2> kMal{"mal", "ml"};
constexpr Aliases<3> kMat{"matt", "mt", "mat"};
constexpr Aliases<5> kMrk{"mark", "mrk", "mar", "mk", "mr"};
constexpr Aliases<3> kLuk{"luke", "luk", "lk"};
constexpr Aliases<4> kJhn{"john", "joh", "jhn", "jn"};
constexpr Aliases<3> kAct{"acts", "act", "ac"};
constexpr Aliases<3> kRom{"rom", "ro", "rm"};
constexpr Aliases<4> k1Co{"1cor", "1co", "icor", "1corinthians"};
constexpr Aliases<3> k2Co{"2cor", "2co", "2corinthians"};
constexpr Aliases<2> kGal{"gal", "ga"};
constexpr Aliases<2> kEph{"eph", "ephes"};
constexpr Aliases<3> kPhp{"phil", "php", "pp"};
constexpr Aliases<2> kCol{"col", "co"};
constexpr Aliases<4> k1Th{"1thess", "1th", "1thes", "1thessalonians"};
constexpr Aliases<4> k2Th{"2thess", "2th", "2thes", "2thessalonians"};
constexpr Aliases<3> k1Ti{"1tim", "1ti", "1timothy"};
constexpr Aliases<3> k2Ti{"2tim", "2ti", "2timothy"};
constexpr Aliases<3> kTit{"titus", "tit", "ti"};
constexpr Aliases<3> kPhm{"philem", "phm", "pm"};
constexpr Aliases<1> kHeb{"heb"};
constexpr Aliases<3> kJas{"jas", "jm", "jam"};
constexpr Aliases<4> k1Pe{"1pet", "1pe", "1pt", "1peter"};
constexpr Aliases<4> k2Pe{"2pet", "2pe", "2pt", "2peter"};
constexpr Aliases<4> k1Jn{"1john", "1jn", "1jo", "1jhn"};
constexpr Aliases<4> k2Jn{"2john", "2jn", "2jo", "2jhn"};
constexpr Aliases<4> k3Jn{"3john", "3jn", "3jo", "3jhn"};
constexpr Aliases<3> kJud{"jude", "jud", "jd"};
constexpr Aliases<4> kRev{"rev", "re", "revelations", "apocalypse"};

// Display names in the comparison form, computed once (ASCII only).
const std::array<std::string, kBookCount>& normalized_names() {
  // Built on the first lookup and then shared. C++ runs the initializer of a function's static
  // variable once, even when several threads arrive together.
  static const std::array<std::string, kBookCount> names = [] {
    std::array<std::string, kBookCount> out;
    for (std::size_t i = 0; i < kBookCount; ++i) out[i] = normalize_book_name(BOOKS[i].name);
    return out;
  }();
  return names;
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// Only ASCII digits may end the book part, since the number loop in parse_reference recognizes
// nothing but '0' to '9'.
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Tries exact matches over all books before any abbreviation, so "jud" gives Jude through its
// alias although Judges comes earlier and starts the same way. `typed` must not be empty: every
// name starts with the empty string, so the answer would be Genesis.
std::optional<std::uint8_t> find_book(std::string_view typed) {
  const auto& names = normalized_names();
  for (std::size_t i = 0; i < kBookCount; ++i) {
    if (names[i] == typed) return static_cast<std::uint8_t>(i);
    for (std::string_view alias : BOOKS[i].aliases)
      if (alias == typed) return static_cast<std::uint8_t>(i);
  }
  // Among several names with the same beginning the first in book order wins: "ma" gives Malachi,
  // not Matthew or Mark.
  for (std::size_t i = 0; i < kBookCount; ++i)
    if (std::string_view(names[i]).starts_with(typed)) return static_cast<std::uint8_t>(i);
  // Beginnings of aliases come last, so they decide only when no display name fits: "apoc" reaches
  // Revelation through "apocalypse".
  for (std::size_t i = 0; i < kBookCount; ++i)
    for (std::string_view alias : BOOKS[i].aliases)
      if (alias.starts_with(typed)) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

}  // namespace

// The position here is the book index that find_book returns and book_name in passage.cpp looks
// up: Genesis is 0, John 42, Revelation 65. Reordering the rows would change what existing indexes
// mean.
const std::array<BookInfo, kBookCount> BOOKS = {{
    {"Genesis", kGen}, {"Exodus", kExo}, {"Leviticus", kLev}, {"Numbers", kNum},
    {"Deuteronomy", kDeu}, {"Joshua", kJos}, {"Judges", kJdg}, {"Ruth", kRut},
    {"1 Samuel", k1Sa}, {"2 Samuel", k2Sa}, {"1 Kings", k1Ki}, {"2 Kings", k2Ki},
    {"1 Chronicles", k1Ch}, {"2 Chronicles", k2Ch}, {"Ezra", kEzr}, {"Nehemiah", kNeh},
    {"Esther", kEst}, {"Job", kJob}, {"Psalms", kPsa}, {"Proverbs", kPro},
    {"Ecclesiastes", kEcc}, {"Song of Solomon", kSng}, {"Isaiah", kIsa}, {"Jeremiah", kJer},
    {"Lamentations", kLam}, {"Ezekiel", kEzk}, {"Daniel", kDan}, {"Hosea", kHos},
    {"Joel", kJol}, {"Amos", kAmo}, {"Obadiah", kOba}, {"Jonah", kJon},
    {"Micah", kMic}, {"Nahum", kNam}, {"Habakkuk", kHab}, {"Zephaniah", kZep},
    {"Haggai", kHag}, {"Zechariah", kZec}, {"Malachi", kMal}, {"Matthew", kMat},
    {"Mark", kMrk}, {"Luke", kLuk}, {"John", kJhn}, {"Acts", kAct},
    {"Romans", kRom}, {"1 Corinthians", k1Co}, {"2 Corinthians", k2Co}, {"Galatians", kGal},
    {"Ephesians", kEph}, {"Philippians", kPhp}, {"Colossians", kCol}, {"1 Thessalonians", k1Th},
    {"2 Thessalonians", k2Th}, {"1 Timothy", k1Ti}, {"2 Timothy", k2Ti}, {"Titus", kTit},
    {"Philemon", kPhm}, {"Hebrews", kHeb}, {"James", kJas}, {"1 Peter", k1Pe},
    {"2 Peter", k2Pe}, {"1 John", k1Jn}, {"2 John", k2Jn}, {"3 John", k3Jn},
    {"Jude", kJud}, {"Revelation", kRev},
}};

std::string normalize_book_name(std::string_view name) {
  const std::string lowered = to_lower_full(name);
  std::string s;
  s.reserve(lowered.size());
  for (char ch : lowered)
    if (ch != ' ' && ch != '.') s.push_back(ch);

  // Lengths below count characters, not bytes.
  std::size_t length = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++length;
  const auto replace_prefix = [&](std::string_view prefix, std::string_view digit) {
    s.replace(0, prefix.size(), digit);
  };
  // "iii" is tested before "ii", or "iiijohn" would become "2ijohn" instead of "3john". A single
  // "i" has no branch because it would also turn "isaiah" into "1saiah".
  if (s == "ii") {
    s = "2";
  } else if (length >= 3 && s.starts_with("iii")) {
    replace_prefix("iii", "3");
  } else if (length >= 3 && s.starts_with("ii")) {
    replace_prefix("ii", "2");
  } else if (length >= 5 && s.starts_with("first")) {
    replace_prefix("first", "1");
  } else if (length >= 6 && s.starts_with("second")) {
    replace_prefix("second", "2");
  } else if (length >= 5 && s.starts_with("third")) {
    replace_prefix("third", "3");
  }
  return s;
}

std::optional<Reference> parse_reference(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty()) return std::nullopt;

  // Where the book part ends: the first digit (after the first character) that
  // follows a letter, space or full stop, with a letter somewhere before it.
  std::size_t split = text.size();
  {
    // In "1 Cor 13:4-7" the leading 1 cannot split the text, since no letter has been seen yet.
    // The 1 of 13 follows a space after letters, so the split falls at byte 6, leaving "1 Cor "
    // and "13:4-7". Without such a digit the split stays at the end and the chapter keeps its
    // default.
    bool seen_letter = false;
    char32_t prev = 0;
    for (std::size_t i = 0; i < text.size();) {
      // next_code_point moves `i` past the character, so its first byte is saved here for the
      // split.
      const std::size_t at = i;
      const char32_t c = next_code_point(text, i);
      if (at > 0 && is_ascii_digit(c) && seen_letter &&
          (is_ascii_letter(prev) || prev == U' ' || prev == U'.' || is_letter(prev))) {
        split = at;
        break;
      }
      if (is_ascii_letter(c) || is_letter(c)) seen_letter = true;
      prev = c;
    }
  }

  const std::string typed = normalize_book_name(trim_unicode(text.substr(0, split)));
  // Text such as "..." normalizes to nothing and has to stop here, before find_book.
  if (typed.empty()) return std::nullopt;
  const auto book = find_book(typed);
  if (!book) return std::nullopt;

  // Runs of ASCII digits; anything else separates them. A run too big for
  // 16 bits is dropped rather than wrapped.
  std::uint16_t numbers[3];
  // Only the first `count` entries of `numbers` are ever set, so each read below checks `count`
  // first.
  int count = 0;
  const std::string_view rest = text.substr(split);
  for (std::size_t i = 0; i < rest.size() && count < 3;) {
    if (rest[i] < '0' || rest[i] > '9') {
      ++i;
      continue;
    }
    std::uint32_t value = 0;
    bool too_big = false;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      // Once the value passes 65535 it stops growing, so it never exceeds 655359 and cannot
      // overflow 32 bits. The remaining digits are still consumed; otherwise they would be read as
      // a new number.
      if (!too_big) value = value * 10 + static_cast<std::uint32_t>(rest[i] - '0');
      if (value > 65535) too_big = true;
    }
    // A dropped run takes no slot, so later numbers move up: "John 3:70000-5" gives chapter 3,
    // verse 5.
    if (!too_big) numbers[count++] = static_cast<std::uint16_t>(value);
  }

  Reference ref;
  ref.book = *book;
  if (count >= 1) ref.chapter = numbers[0];
  if (count >= 2) ref.verse = numbers[1];
  // A backward range loses only its end: "John 3:16-12" is read as John 3:16. An equal end is
  // kept.
  if (count >= 3 && numbers[2] >= numbers[1]) ref.end_verse = numbers[2];
  return ref;
}

}  // namespace vesperine
