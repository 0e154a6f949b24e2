#include "bible/search.h"

#include <algorithm>
#include <array>
#include <cstring>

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
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    const int r = kByteRank[static_cast<unsigned char>(needle_[i])];
    if (r < rank_) {
      rank_ = r;
      rare_pos_ = i;
    }
  }
}

bool SubstringFinder::found_in(std::string_view hay) const {
  const std::size_t n = needle_.size();
  if (n == 0) return true;
  if (hay.size() < n) return false;
  const unsigned char rare = static_cast<unsigned char>(needle_[rare_pos_]);
  const char* const start = hay.data();
  const char* scan = start + rare_pos_;
  const char* const scan_end = start + (hay.size() - n) + rare_pos_ + 1;
  while (scan < scan_end) {
    const void* hit = std::memchr(scan, rare, static_cast<std::size_t>(scan_end - scan));
    if (!hit) return false;
    const char* at = static_cast<const char*>(hit);
    if (std::memcmp(at - rare_pos_, needle_.data(), n) == 0) return true;
    scan = at + 1;
  }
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

  std::vector<std::size_t> phrase_hits;
  std::vector<std::size_t> word_hits;
  for (std::size_t p = 0; p < bible.lowered.size(); ++p) {
    const std::string_view text = bible.lowered[p];
    if (phrase.found_in(text)) {
      phrase_hits.push_back(p);
      if (phrase_hits.size() >= limit) break;
      continue;
    }
    // Word hits beyond the limit can never be shown: stop testing for them.
    if (word_hits.size() < limit &&
        std::all_of(word_finders.begin(), word_finders.end(),
                    [&](const SubstringFinder& f) { return f.found_in(text); }))
      word_hits.push_back(p);
  }
  phrase_hits.insert(phrase_hits.end(), word_hits.begin(), word_hits.end());
  if (phrase_hits.size() > limit) phrase_hits.resize(limit);
  return phrase_hits;
}

}  // namespace vesperine
