/*
 * Feeds 3000 generated strings through the reference parser, book and file name helpers, verse
 * search, slide maker and VPL parser. Most results are thrown away: the test passes when the calls
 * return without a crash. Only a Bible that parse_vpl accepts is checked further.
 */
#include <gtest/gtest.h>

#include <random>

#include "bible/bible.h"
#include "bible/reference.h"
#include "bible/search.h"
#include "model/file_names.h"
#include "model/slides_from_text.h"

namespace vesperine {
namespace {

// Random bytes, weighted towards the characters the parsers care about.
std::string random_bytes(std::mt19937& rng, std::size_t max_len) {
  static const std::string pieces[] = {"GEN ", "1:1 ", " ", "\n", "\r\n", "[", "]", "\xC2\xB6", "\xEF\xBB\xBF",
                                       "\xff", "\xE2\x80", ":", "-", "John", "9", "65536", ".", "\t", "\xCE\xA3"};
  std::string s;
  const std::size_t len = rng() % (max_len + 1);
  // Pieces go in whole, so the result can pass len by up to four bytes, as when "65536" is added
  // one byte short of it.
  while (s.size() < len) {
    if (rng() % 3 == 0)
      s += static_cast<char>(rng() & 0xff);
    else
      s += pieces[rng() % std::size(pieces)];
  }
  return s;
}

TEST(HostileInput, ParsersNeverCrashOnRandomBytes) {
  // The fixed seed repeats the same strings on each run, so a failing round can be reproduced.
  std::mt19937 rng(11);
  std::vector<Verse> verses;
  for (std::uint16_t i = 1; i <= 200; ++i) verses.push_back({0, 1, i, "ΣΟΦΙΑ “and” the word " + std::to_string(i)});
  const Bible bible = index_bible("T", "T", verses);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_bytes(rng, 60);
    (void)parse_reference(text);
    (void)normalize_book_name(text);
    (void)bible_code_from_file(text);
    (void)file_name_string(text);
    (void)search_verses(bible, text, 150);
    (void)text_to_slides(Song{text, text, text, SlideKind::Lyrics});
    // Refusing the text is fine, but a Bible that is returned must hold at least 100 verses.
    if (auto b = parse_vpl("T", "T", text + text + text)) {
      ASSERT_GE(b->verses.size(), 100u);
    }
  }
}

}  // namespace
}  // namespace vesperine
