/*
 * Pins how text is trimmed, split and checked as UTF-8, with malformed bytes among the inputs.
 */
#include "model/text_util.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode(" \t\r\n abc \u00a0\u3000\u2028"), "abc");
  EXPECT_EQ(trim_unicode("\u200b x"), "\u200b x") << "zero-width space is not white space";
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("a\xff "), "a\xff") << "bad bytes stay";
  EXPECT_EQ(trim_unicode("é "), "é");
}

TEST(Text, Utf8CheckAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("plain é 漢 🎵"));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_EQ(to_valid_utf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(to_valid_utf8("a\xe6\xbcz"), "a\uFFFDz") << "a cut sequence is one replacement";
  EXPECT_EQ(to_valid_utf8("\xf0\x9f\x8e"), "\uFFFD");
  // Here each byte gets its own replacement: A0 cannot follow ED, so no two bytes form the start
  // of a valid sequence, whereas E6 BC above does and counts once.
  EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(split_unicode_white_space(" a\u3000b  c\t"), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace vesperine
