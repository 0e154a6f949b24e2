/*
 * Pins the case mapping, character classes, white-space helpers and UTF-8 checks to expected
 * values written out here. The mapping, decoding and appending functions turn bad input into
 * U+FFFD, while is_valid_utf8 only reports it. The tests share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "text/unicode.h"

namespace vesperine {
namespace {

TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"PLAIN ascii 123", "plain ascii 123", "PLAIN ASCII 123"},
      {"“Quoted” — ‘single’ µ", "“quoted” — ‘single’ µ", "“QUOTED” — ‘SINGLE’ Μ"},
      {"ΟΔΟΣ ΣΟΦΙΑΣ", "οδος σοφιας", "ΟΔΟΣ ΣΟΦΙΑΣ"},  // final and inner sigma
      {"“ΟΔΟΣ”", "“οδος”", "“ΟΔΟΣ”"},
      {"Σ", "σ", "Σ"},                                  // alone: not final
      {"Α'Σ'", "α'ς'", "Α'Σ'"},                         // apostrophes skipped both ways
      {"Straße", "straße", "STRASSE"},
      {"İ ǅ ŉ ﬀ", "i̇ ǆ ŉ ﬀ", "İ Ǆ ʼN FF"},
      {"ÀÉÎÕÜ", "àéîõü", "ÀÉÎÕÜ"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper_full(c.text), c.upper) << c.text;
  }
  // Ill-formed bytes come out replaced, one U+FFFD for each maximal ill-formed part.
  EXPECT_EQ(to_lower_full("ÄB\xE2\x80"), "äb\uFFFD");
  // Three replacements: FF and C0 can never start a sequence, and AF is a continuation byte with
  // no lead.
  EXPECT_EQ(to_upper_full("äb\xff\xC0\xAF"), "ÄB\uFFFD\uFFFD\uFFFD");
  // F0 9F 98 is a good start cut off by z, so it gives one U+FFFD; after ED the byte A0 is not
  // allowed, so those three bytes give one each.
  EXPECT_EQ(decode_utf8("a\xF0\x9F\x98z\xED\xA0\x80"), U"a\uFFFDz\uFFFD\uFFFD\uFFFD");
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  append_utf8(out, 0x1F600);
  EXPECT_EQ(out, "\uFFFD\uFFFD😀");
}

TEST(Unicode, CharacterClasses) {
  for (char32_t c : {U'a', U'Ж', U'ǅ', U'ʰ', U'中', U'ا'}) EXPECT_TRUE(is_letter(c) && is_alphanumeric(c)) << static_cast<unsigned>(c);
  // U+0345 is a combining mark but has the Alphabetic property, so it counts here while U+0301
  // below does not.
  for (char32_t c : {U'7', U'Ⅻ', U'½', U'٣', U'\u0345'}) EXPECT_TRUE(!is_letter(c) && is_alphanumeric(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'-', U'’', U'\u0301', U'😀', U'\U0010FFFF', char32_t{0x110000}})
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'\t', U'\x7F', U'\x85', U'\xAD', U'\u061C', U'\u200B', U'\u200F', U'\u2028', U'\u2029',
                     U'\u202E', U'\u2066', U'\u2069', U'\uFEFF', U'\U000E0001'})
    EXPECT_TRUE(is_control_or_format(c)) << static_cast<unsigned>(c);
  // U+2010 comes right after U+200F from the list above, so a range one too long fails here.
  for (char32_t c : {U' ', U'a', U'\xA0', U'\u0301', U'\u2010', U'\u2030', U'\uFFFD', U'😀', char32_t{0x110000}})
    EXPECT_FALSE(is_control_or_format(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, WhiteSpaceTrimAndSplit) {
  EXPECT_EQ(trim_unicode("\xC2\xA0 \t a b \xE3\x80\x80\n"), "a b");  // no-break and ideographic spaces
  EXPECT_EQ(trim_unicode(" \t "), "");
  // The double tab and the outer spaces must give no empty pieces.
  const auto pieces = split_unicode_white_space(" one\xE2\x80\x83two\t\tthree ");
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(split_unicode_white_space("  ").empty());
}

TEST(Unicode, Utf8Checks) {
  EXPECT_TRUE(is_valid_utf8("plain and “curly” 中文 😀"));
  EXPECT_FALSE(is_valid_utf8("bad \xff"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));        // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));            // overlong
  EXPECT_FALSE(is_valid_utf8("12345678\xE2\x80"));    // cut short after an ASCII run
}

}  // namespace
}  // namespace vesperine
