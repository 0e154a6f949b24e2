#pragma once
// Word search over one Bible: verses that hold the typed phrase come first,
// then verses that hold every typed word, both in Bible order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bible/bible.h"

namespace vesperine {

// Positions in bible.verses, best first, at most `limit`, no duplicates.
// Case never matters; words match inside longer words ("love" finds "beloved").
std::vector<std::size_t> search_verses(const Bible& bible, std::string_view query, std::size_t limit);

// Substring test that compares 16 candidate places at once on the needle's two
// least common bytes and checks the whole needle only where both match, so a
// scan of 31,000 verses runs close to the speed of memchr itself.
class SubstringFinder {
 public:
  explicit SubstringFinder(std::string needle);
  bool found_in(std::string_view haystack) const { return find_in(haystack) != std::string_view::npos; }
  // Position of the first occurrence, or npos.
  std::size_t find_in(std::string_view haystack) const;
  // How common the byte the finder scans for is in English text (lower is rarer).
  int rarity() const { return rank_; }

 private:
  std::string needle_;
  std::size_t rare_pos_ = 0;    // the least common byte
  std::size_t second_pos_ = 0;  // the next least common one (same place for one byte)
  int rank_ = 0;
};

}  // namespace vesperine
