/*
 * Checks verse search over the whole World English Bible and over a tiny hand-made one, then the
 * substring finder on its own. Hits are positions in the Bible's verse list: verses holding the
 * query as a phrase come first, then those that merely hold all its words, each group in Bible
 * order and the total cut at the limit. Expected hits are worked out from the lowered verse text
 * with plain find.
 */
#include <gtest/gtest.h>

#include <random>

#include "bible/bible.h"
#include "bible/search.h"
#include "embedded/web_tsv.h"

namespace vesperine {
namespace {

// The tests of this fixture share one Bible, loaded before the first and freed after the last.
// They get it as const, so none can change what another sees.
class WebSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { web_ = new Bible(load_bible_gz("WEB", "World English Bible", embedded_web_tsv())); }
  static void TearDownTestSuite() { delete web_; }
  static const Bible& web() { return *web_; }
  static Bible* web_;
};
// A static data member that is not inline needs this definition outside the class. It is null
// until SetUpTestSuite runs, so web() must not be called earlier.
Bible* WebSearch::web_ = nullptr;

TEST_F(WebSearch, PhraseHitsComeBeforeVersesWithAllTheWords) {
  const auto hits = search_verses(web(), "love is patient", 150);
  ASSERT_FALSE(hits.empty());
  const Verse& first = web().verses[hits[0]];
  EXPECT_EQ(first.book, 45);
  EXPECT_EQ(first.chapter, 13);
  EXPECT_EQ(first.verse, 4);
  EXPECT_EQ(hits.size(), 1u);  // no other WEB verse holds all three words

  // Word-list hits follow the phrase hits, each list in Bible order.
  const auto faith = search_verses(web(), "faith hope", 150);
  ASSERT_GT(faith.size(), 2u);
  std::size_t phrase_count = 0;
  // Counts the run of phrase hits at the front. From there on no hit may hold the phrase, which
  // proves that the two groups do not mix.
  while (phrase_count < faith.size() && web().lowered_text(faith[phrase_count]).find("faith hope") != std::string::npos)
    ++phrase_count;
  for (std::size_t i = phrase_count; i < faith.size(); ++i) {
    const std::string_view text = web().lowered_text(faith[i]);
    EXPECT_EQ(text.find("faith hope"), std::string::npos);
    EXPECT_NE(text.find("faith"), std::string::npos);
    EXPECT_NE(text.find("hope"), std::string::npos);
    if (i > phrase_count) {
      EXPECT_LT(faith[i - 1], faith[i]);
    }
  }
}

TEST_F(WebSearch, BlankQueriesAndZeroLimitFindNothing) {
  EXPECT_TRUE(search_verses(web(), "", 150).empty());
  // The bytes C2 A0 are a no-break space, so blank here means Unicode white space and not just
  // ASCII.
  EXPECT_TRUE(search_verses(web(), "   \t\xC2\xA0", 150).empty());
  EXPECT_TRUE(search_verses(web(), "love", 0).empty());
}

TEST_F(WebSearch, CommonWordStopsAtTheLimit) {
  const auto hits = search_verses(web(), "the", 150);
  ASSERT_EQ(hits.size(), 150u);
  std::size_t expected = 0;
  // Walks the verses in step with the hits: expected skips to the next verse containing "the", and
  // hit i must be that one. A verse skipped, repeated or out of order fails here.
  for (std::size_t i = 0; i < hits.size(); ++i, ++expected) {
    while (web().lowered_text(expected).find("the") == std::string::npos) ++expected;
    ASSERT_EQ(hits[i], expected);
  }
}

TEST_F(WebSearch, CaseNeverMattersAndWordsMatchInsideWords) {
  EXPECT_EQ(search_verses(web(), "LOVE", 150), search_verses(web(), "love", 150));
  EXPECT_EQ(search_verses(web(), "  Love Is Patient ", 150), search_verses(web(), "love is patient", 150));
  // The high limit lets the search run far beyond the usual 150, so that verses with "beloved" can
  // turn up.
  const auto beloved = search_verses(web(), "love", 10000);
  bool inside_longer_word = false;
  for (auto p : beloved) inside_longer_word |= web().lowered_text(p).find("beloved") != std::string::npos;
  EXPECT_TRUE(inside_longer_word);
}

TEST_F(WebSearch, WordsInAnyOrderWhenThePhraseIsMissing) {
  // Reversed words are never a phrase, so every hit is a word-list hit.
  const auto hits = search_verses(web(), "patient love", 150);
  ASSERT_FALSE(hits.empty());
  bool has_13_4 = false;
  // Book 45 is 1 Corinthians counted from 0. Its verse 13:4 holds both words, but not side by side
  // in this order.
  for (auto p : hits) has_13_4 |= web().verses[p].book == 45 && web().verses[p].chapter == 13 && web().verses[p].verse == 4;
  EXPECT_TRUE(has_13_4);
  // A phrase with doubled inner space only matches through the word list.
  const auto doubled = search_verses(web(), "love  is patient", 150);
  EXPECT_EQ(doubled.size(), search_verses(web(), "love is patient", 150).size());
}

TEST(Search, PhraseListFillingTheLimitLeavesNoWordHits) {
  std::vector<Verse> verses;
  verses.push_back({0, 1, 1, "b a"});          // word hit
  for (std::uint16_t v = 2; v <= 6; ++v) verses.push_back({0, 1, v, "a b"});  // phrase hits
  const Bible b = index_bible("T", "T", verses);
  // Position 0 holds only the separate words and positions 1 to 5 the phrase. With limit 3 the
  // phrase hits use up the room; with limit 10 position 0 still comes last, although it is first
  // in Bible order.
  EXPECT_EQ(search_verses(b, "a b", 3), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(search_verses(b, "a b", 10), (std::vector<std::size_t>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(search_verses(b, "A\tB", 10), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));  // tab: no phrase
}

TEST(SubstringFinderTest, FindsEveryPlacement) {
  const std::string hay = "abcxyzabq\xE2\x80\x99s";
  // Tries each non-empty piece of the 13-byte text, 91 in all, including those at either end and
  // those that cut through the three-byte quote.
  for (std::size_t start = 0; start < hay.size(); ++start)
    for (std::size_t len = 1; start + len <= hay.size(); ++len)
      ASSERT_TRUE(SubstringFinder(hay.substr(start, len)).found_in(hay)) << start << "," << len;
  EXPECT_FALSE(SubstringFinder("abd").found_in(hay));
  // The only "s" is the last byte, so a match would need a byte beyond the end.
  EXPECT_FALSE(SubstringFinder("sx").found_in(hay));
  EXPECT_FALSE(SubstringFinder("longer than the haystack itself").found_in(hay));
  EXPECT_TRUE(SubstringFinder("").found_in(""));
}

TEST(SubstringFinderTest, AgreesWithPlainFindOnRandomText) {
  std::mt19937 rng(7);
  // Five letters and needles of at most six make both matches and near misses common. Lengths
  // start at 0, so empty needles and empty texts occur too; find reports an empty needle at
  // position 0.
  const std::string alphabet = "abj z";
  const auto random_text = [&](std::size_t max_len) {
    std::string s(rng() % (max_len + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string hay = random_text(70);
    const std::string needle = random_text(6);
    ASSERT_EQ(SubstringFinder(needle).found_in(hay), hay.find(needle) != std::string::npos)
        << '"' << needle << "\" in \"" << hay << '"';
  }
}

}  // namespace
}  // namespace vesperine
