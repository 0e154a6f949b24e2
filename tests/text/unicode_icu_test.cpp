// The generated character tables checked against ICU, code point by code
// point. Linux only: ICU is a test dependency there and has no Windows build.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>

#include "bible/bible.h"
#include "text/unicode.h"
#include "embedded/web_tsv.h"

namespace vesperine {
namespace {

std::string icu_lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string icu_upper(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

TEST(UnicodeIcu, EveryCodePointMatches) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 20; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    append_utf8(one, c);
    const auto cp = static_cast<UChar32>(c);
    const bool icu_alnum = u_isUAlphabetic(cp) || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER ||
                           u_charType(cp) == U_LETTER_NUMBER || u_charType(cp) == U_OTHER_NUMBER;
    const auto type = u_charType(cp);
    const bool icu_steers = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
                            type == U_PARAGRAPH_SEPARATOR;
    const bool ok = to_lower_full(one) == icu_lower(one) && to_upper_full(one) == icu_upper(one) &&
                    is_letter(c) == static_cast<bool>(u_isalpha(cp)) && is_alphanumeric(c) == icu_alnum &&
                    is_control_or_format(c) == icu_steers;
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << hex(c) << " lower " << to_lower_full(one) << " / " << icu_lower(one) << ", upper "
                    << to_upper_full(one) << " / " << icu_upper(one) << ", letter " << is_letter(c) << " / "
                    << static_cast<bool>(u_isalpha(cp)) << ", alphanumeric " << is_alphanumeric(c) << " / "
                    << icu_alnum << ", control or format " << is_control_or_format(c) << " / " << icu_steers;
    }
  }
}

TEST(UnicodeIcu, TextsMatch) {
  const std::string cases[] = {
      "PLAIN ASCII Text 123",
      "“Quoted” — and ‘single’ … ¶ «guillemets» · µ",
      "ΟΔΟΣ ΣΟΦΙΑΣ",  // final and inner sigma
      "ΟΔΟΣ ΟΔΟΣ",
      "Σ",            // alone: no cased letter before it
      "ΑΣ",           // at the end after a letter
      "ΑΣΑ",          // between letters
      "Α'Σ'",         // apostrophes are case-ignorable on both sides
      "Α'Σ'Α",
      "ΑΣ\u0301",      // a combining accent after it
      "1Σ",           // a digit is not cased
      "“ΟΔΟΣ”",       // next to punctuation
      "ab—ΟΔΟΣ",      // after the fast path's prefix
      "Straße İstanbul ǅ ŉ ΐ ﬀ",
      "ÀÉÎÕÜ",
      "",
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c), icu_lower(c)) << c;
    EXPECT_EQ(to_upper_full(c), icu_upper(c)) << c;
  }

  // The whole WEB, which mixes ASCII with typographic punctuation.
  const Bible web = load_bible_gz("WEB", "World English Bible", embedded_web_tsv());
  for (std::size_t i = 0; i < web.verses.size(); ++i) ASSERT_EQ(web.lowered_text(i), icu_lower(web.verses[i].text));
}

TEST(UnicodeIcu, IllFormedBytesReadAsIcuReadsThem) {
  const std::string cases[] = {
      "\xff", "a\x80z", "\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98",
      "\xE2\x80", "\xE2\x80z", "\xF1\x80\x80\xC3\xA4", "\xC3", "ÄB\xE2\x80", "äb\xff",
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c), icu_lower(c)) << c;
    EXPECT_EQ(to_upper_full(c), icu_upper(c)) << c;
    // fromUTF8 reads each maximal ill-formed subpart as one U+FFFD, as ICU's U8_NEXT does.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(c);
    std::u32string expected;
    for (int32_t k = 0; k < u.length(); k = u.moveIndex32(k, 1)) expected.push_back(static_cast<char32_t>(u.char32At(k)));
    EXPECT_EQ(decode_utf8(c), expected) << c;
  }
}

}  // namespace
}  // namespace vesperine
