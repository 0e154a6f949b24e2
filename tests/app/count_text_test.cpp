/*
 * Checks a table of counts and nouns against the exact text expected for each, with zero taking
 * the plural.
 */
#include "app/count_text.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

TEST(CountText, TheFormTheNumberAsksFor) {
  struct Case {
    std::size_t n;
    const char* one;
    // Left empty, the expected plural is `one` plus an s: 11 and "file" give "11 files".
    const char* many;
    const char* text;
  };
  const Case cases[] = {
      {0, "slide", "", "0 slides"},       {1, "slide", "", "1 slide"},
      {2, "slide", "", "2 slides"},       {1, "destination", "", "1 destination"},
      {11, "file", "", "11 files"},       {1, "match", "matches", "1 match"},
      {3, "match", "matches", "3 matches"},
  };
  for (const Case& c : cases) EXPECT_EQ(count_text(c.n, c.one, c.many), c.text) << c.n << " " << c.one;
}

}  // namespace
}  // namespace vesperine
