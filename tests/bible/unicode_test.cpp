#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "bible/bible.h"
#include "bible/unicode.h"
#include "embedded/web_tsv.h"

namespace vesperine {
namespace {

// ICU's own full lower case, for comparison with the fast path.
std::string icu_lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

TEST(Unicode, LowerCaseMatchesIcuEverywhere) {
  const std::string cases[] = {
      "PLAIN ASCII Text 123",
      "“Quoted” — and ‘single’ … ¶ «guillemets» · µ",
      "ΟΔΟΣ ΣΟΦΙΑΣ",            // final and inner sigma
      "“ΟΔΟΣ”",                 // sigma next to punctuation
      "Straße İstanbul ǅ",
      "ÀÉÎÕÜ",
      "",
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c), icu_lower(c)) << c;
  EXPECT_EQ(to_upper_full("straße"), "STRASSE");
  // Ill-formed bytes come out replaced, never passed through.
  EXPECT_TRUE(is_valid_utf8(to_lower_full("ÄB\xE2\x80")));
  EXPECT_TRUE(is_valid_utf8(to_upper_full("äb\xff")));

  // The whole WEB, which mixes ASCII with typographic punctuation.
  const Bible web = load_bible_gz("WEB", "World English Bible", embedded_web_tsv());
  for (std::size_t i = 0; i < web.verses.size(); ++i) ASSERT_EQ(web.lowered[i], icu_lower(web.verses[i].text));
}

TEST(Unicode, WhiteSpaceTrimAndSplit) {
  EXPECT_EQ(trim_unicode("\xC2\xA0 \t a b \xE3\x80\x80\n"), "a b");  // no-break and ideographic spaces
  EXPECT_EQ(trim_unicode(" \t "), "");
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
