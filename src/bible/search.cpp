#include "bible/search.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bible/unicode.h"

namespace vesperine {

namespace {

// Rough byte frequencies of lower-cased English Bible text: higher is more common.
constexpr std::array<int, 256> byte_ranks() {
  std::array<int, 256> rank{};
  for (int b = 0; b < 256; ++b) rank[b] = 5;  // digits, rare punctuation, control bytes
  // Bytes of non-ASCII characters: the curly quotes of the WEB make them fairly common.
  for (int b = 0x80; b < 0x100; ++b) rank[b] = 40;
  const char* by_frequency = "zqxjkvbpygfwmculdrhsnioate";  // rarest first
  for (int i = 0; by_frequency[i]; ++i) rank[static_cast<unsigned char>(by_frequency[i])] = 50 + 10 * i;
  rank[' '] = 400;
  rank[','] = 45;
  rank['.'] = 42;
  rank[';'] = 20;
  rank[':'] = 20;
  rank['\''] = 15;
  return rank;
}
constexpr std::array<int, 256> kByteRank = byte_ranks();

}  // namespace

SubstringFinder::SubstringFinder(std::string needle) : needle_(std::move(needle)) {
  rank_ = 1 << 30;
  int second_rank = 1 << 30;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    const int r = kByteRank[static_cast<unsigned char>(needle_[i])];
    if (r < rank_) {
      second_rank = rank_;
      second_pos_ = rare_pos_;
      rank_ = r;
      rare_pos_ = i;
    } else if (r < second_rank) {
      second_rank = r;
      second_pos_ = i;
    }
  }
  if (needle_.size() < 2) second_pos_ = rare_pos_;
}

bool SubstringFinder::found_in(std::string_view hay) const {
  const std::size_t n = needle_.size();
  if (n == 0) return true;
  if (hay.size() < n) return false;
  const char* const h = hay.data();
  const char* const nd = needle_.data();
  const std::size_t starts = hay.size() - n + 1;  // candidate start positions
  const char c1 = nd[rare_pos_];
  const char c2 = nd[second_pos_];
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i v1 = _mm_set1_epi8(c1);
  const __m128i v2 = _mm_set1_epi8(c2);
  const auto block_has_needle = [&](std::size_t at_block) {
    // Loads stay inside the haystack: at_block + 15 is a valid start, so each
    // byte read lies within the needle's span from that start.
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at_block + rare_pos_));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at_block + second_pos_));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(b1, v1), _mm_cmpeq_epi8(b2, v2))));
    while (mask) {
      const std::size_t at = at_block + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + at, nd, n) == 0) return true;
      mask &= mask - 1;
    }
    return false;
  };
  if (starts >= 16) {
    for (; i + 16 <= starts; i += 16)
      if (block_has_needle(i)) return true;
    // The last starts in one more block that overlaps the one before.
    return i < starts && block_has_needle(starts - 16);
  }
#endif
  for (; i < starts; ++i)
    if (h[i + rare_pos_] == c1 && h[i + second_pos_] == c2 && std::memcmp(h + i, nd, n) == 0) return true;
  return false;
}

std::vector<std::size_t> search_verses(const Bible& bible, std::string_view query, std::size_t limit) {
  const std::string lowered_query = to_lower_full(query);
  const std::vector<std::string_view> words = split_white_space(lowered_query);
  if (words.empty() || limit == 0) return {};
  const SubstringFinder phrase{std::string(trim_white_space(lowered_query))};
  std::vector<SubstringFinder> word_finders;
  for (std::string_view w : words) word_finders.emplace_back(std::string(w));
  // The order of the word tests does not change the result; rare ones first fail fastest.
  std::stable_sort(word_finders.begin(), word_finders.end(),
                   [](const auto& a, const auto& b) { return a.rarity() < b.rarity(); });

  // Every word is part of the phrase, so a verse without the rarest word holds
  // neither the phrase nor all the words: one test rules most verses out.
  const SubstringFinder& rarest = word_finders.front();

  std::vector<std::size_t> phrase_hits;
  std::vector<std::size_t> word_hits;
  for (std::size_t p = 0; p < bible.lowered.size(); ++p) {
    const std::string_view text = bible.lowered[p];
    if (!rarest.found_in(text)) continue;
    if (phrase.found_in(text)) {
      phrase_hits.push_back(p);
      if (phrase_hits.size() >= limit) break;
      continue;
    }
    // Word hits beyond the limit can never be shown: stop testing for them.
    if (word_hits.size() < limit &&
        std::all_of(word_finders.begin() + 1, word_finders.end(),
                    [&](const SubstringFinder& f) { return f.found_in(text); }))
      word_hits.push_back(p);
  }
  phrase_hits.insert(phrase_hits.end(), word_hits.begin(), word_hits.end());
  if (phrase_hits.size() > limit) phrase_hits.resize(limit);
  return phrase_hits;
}

}  // namespace vesperine
