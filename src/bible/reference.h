#pragma once
// Passage references as operators type them ("John 3:16", "Ps 23",
// "1 Cor 13:4-7", "II Kings 2", "First John 1:9") and the book names table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bible/bible.h"

namespace vesperine {

struct Reference {
  std::uint8_t book = 0;       // book index 0..65
  std::uint16_t chapter = 1;   // 1 when the text names none
  std::optional<std::uint16_t> verse;
  std::optional<std::uint16_t> end_verse;  // only with a verse, never below it

  bool operator==(const Reference&) const = default;
};

struct BookInfo {
  std::string_view name;                   // display name, "1 Corinthians"
  std::span<const std::string_view> aliases;  // normalized forms, tried in order
};

// The 66 books in book-index order.
extern const std::array<BookInfo, kBookCount> BOOKS;

// The comparison form of a book name: lower case, no spaces or full stops,
// a leading ordinal word or Roman numeral turned into a digit ("II Kings" -> "2kings").
std::string normalize_book_name(std::string_view name);

// Nothing when the text names no book; missing numbers take their defaults.
std::optional<Reference> parse_reference(std::string_view text);

}  // namespace vesperine
