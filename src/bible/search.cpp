#include "bible/search.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/unicode.h"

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

std::size_t SubstringFinder::find_in(std::string_view hay) const {
  const std::size_t n = needle_.size();
  if (n == 0) return 0;
  if (hay.size() < n) return std::string_view::npos;
  const char* const h = hay.data();
  const char* const nd = needle_.data();
  const std::size_t starts = hay.size() - n + 1;  // candidate start positions
  const char c1 = nd[rare_pos_];
  const char c2 = nd[second_pos_];
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i v1 = _mm_set1_epi8(c1);
  const __m128i v2 = _mm_set1_epi8(c2);
  if (starts >= 16) {
    // The last block overlaps the one before, so no start is left to a slow tail.
    std::size_t block = 0;
    for (;;) {
      // The tight scan has no call inside, so the two patterns stay in registers.
      unsigned mask;
      bool last;
      for (;;) {
        last = block + 16 >= starts;
        if (last) block = starts - 16;
        // Loads stay inside the haystack: block + 15 is a valid start, so each
        // byte read lies within the needle's span from that start.
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + block + rare_pos_));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + block + second_pos_));
        mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(b1, v1), _mm_cmpeq_epi8(b2, v2))));
        if (mask || last) break;
        block += 16;
      }
      while (mask) {
        const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(h + at, nd, n) == 0) return at;
        mask &= mask - 1;
      }
      if (last) return std::string_view::npos;
      block += 16;
    }
  }
#endif
  for (; i < starts; ++i)
    if (h[i + rare_pos_] == c1 && h[i + second_pos_] == c2 && std::memcmp(h + i, nd, n) == 0) return i;
  return std::string_view::npos;
}

std::vector<std::size_t> search_verses(const Bible& bible, std::string_view query, std::size_t limit) {
  const std::string lowered_query = to_lower_full(query);
  const std::vector<std::string_view> words = split_unicode_white_space(lowered_query);
  if (words.empty() || limit == 0) return {};
  const SubstringFinder phrase{std::string(trim_unicode(lowered_query))};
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
  // Decides one verse; false once the phrase list is full and the walk must stop.
  const auto test_verse = [&](std::size_t p) {
    const std::string_view text = bible.lowered_text(p);
    if (phrase.found_in(text)) {
      phrase_hits.push_back(p);
      return phrase_hits.size() < limit;
    }
    // Word hits beyond the limit can never be shown: stop testing for them.
    if (word_hits.size() < limit && rarest.found_in(text) &&
        std::all_of(word_finders.begin() + 1, word_finders.end(),
                    [&](const SubstringFinder& f) { return f.found_in(text); }))
      word_hits.push_back(p);
    return true;
  };

  // Jump from one occurrence of the rarest word to the next across the whole
  // Bible; only the verses it lands in are tested in full, in Bible order.
  const std::string_view joined = bible.lowered_joined;
  const auto& starts = bible.lowered_starts;
  std::size_t pos = 0;
  while (pos < joined.size()) {
    const std::size_t hit = rarest.find_in(joined.substr(pos));
    if (hit == std::string_view::npos) break;
    const std::size_t at = pos + hit;
    const std::size_t p = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    if (!test_verse(p)) break;
    pos = p + 1 < starts.size() ? starts[p + 1] : joined.size();
  }
  phrase_hits.insert(phrase_hits.end(), word_hits.begin(), word_hits.end());
  if (phrase_hits.size() > limit) phrase_hits.resize(limit);
  return phrase_hits;
}

}  // namespace vesperine
