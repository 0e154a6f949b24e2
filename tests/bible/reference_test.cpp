/*
 * Checks how typed text is turned into a Bible reference and how book names are normalized first.
 * Two tables pair inputs with exact results, covering abbreviations, ordinals, ranges, oversized
 * numbers and ill-formed bytes. The last test walks the BOOKS table itself and proves that its
 * display names and aliases lead back to their own entry.
 */
#include <gtest/gtest.h>

#include "bible/reference.h"

namespace vesperine {
namespace {

// An empty want means that the text must be refused, not that it yields a reference with missing
// parts.
struct RefCase {
  const char* text;
  std::optional<Reference> want;
};

// Book is the index into BOOKS, counted from 0, while chapter and verse keep their printed
// numbers: ref(42, 3, 16) is John 3:16.
Reference ref(std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse = std::nullopt,
              std::optional<std::uint16_t> end = std::nullopt) {
  return Reference{book, chapter, verse, end};
}

TEST(ParseReference, Table) {
  // Numbers that do not fit in 16 bits are passed over: in "John 3:70000:5" the verse becomes 5,
  // and "John 70000" falls back to chapter 1. An end below the first verse is dropped, so 16-14
  // gives verse 16 alone, while 16-16 keeps its end. Where a short name fits several books, the
  // table fixes which one wins.
  const RefCase cases[] = {
      {"John 3:16", ref(42, 3, 16)},
      {"  John 3:16  ", ref(42, 3, 16)},
      {"John3:16", ref(42, 3, 16)},
      {"Jn 3:16", ref(42, 3, 16)},
      {"JOHN 3 16", ref(42, 3, 16)},
      {"Ps 23", ref(18, 23)},
      {"Psalm 23:1-6", ref(18, 23, 1, 6)},
      {"1 Cor 13:4-7", ref(45, 13, 4, 7)},
      {"1 Cor. 13:4", ref(45, 13, 4)},
      {"Gen.1:1", ref(0, 1, 1)},
      {"II Kings 2", ref(11, 2)},
      {"iii john 1", ref(63, 1)},
      {"First John 1:9", ref(61, 1, 9)},
      {"John 3:16-14", ref(42, 3, 16)},
      {"John 3:16-18:2", ref(42, 3, 16, 18)},
      {"John 3:16\xE2\x80\x93" "18", ref(42, 3, 16, 18)},  // en dash range
      {"John 3:16, Ps 23", ref(42, 3, 16, 23)},             // one reference, not a list
      {"John 3:16-16", ref(42, 3, 16, 16)},
      {"Genesis", ref(0, 1)},
      {"Rev", ref(65, 1)},
      {"Re", ref(65, 1)},
      {"Ju 1", ref(6, 1)},      // display prefix: Judges before Jude
      {"Jud 5", ref(64, 5)},    // exact alias of Jude
      {"Jo 1", ref(5, 1)},      // Joshua comes first
      {"Phile 4", ref(56, 4)},  // display prefix of Philemon
      {"Phil 4:13", ref(49, 4, 13)},
      {"Co 1", ref(50, 1)},
      {"Ma 1", ref(38, 1)},
      {"I Sam 3", ref(8, 3)},
      {"I Chronicles 2", std::nullopt},
      {"2nd Kings", std::nullopt},
      {"Song of Songs 2:1", ref(21, 2, 1)},
      {"Song of S 2", ref(21, 2)},
      {"Cor 13", std::nullopt},
      {"3:16", std::nullopt},
      {"2", ref(9, 1)},         // "2" alone: the first name starting with 2
      {"John 70000", ref(42, 1)},
      {"John 3:70000:5", ref(42, 3, 5)},
      {"John 3:99999999999999999999", ref(42, 3)},
      {"Génesis 1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"...", std::nullopt},
      {"Jude", ref(64, 1)},
      {"revelations 22:21", ref(65, 22, 21)},
      {"Ap 1", ref(65, 1)},     // alias prefix: apocalypse
      {"\xff\xfe 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reference(c.text), c.want) << '"' << c.text << '"';
}

TEST(NormalizeBookName, Table) {
  // Ordinals at the front become digits, and spaces and dots disappear. A lone "i" is left as a
  // letter, so "I Sam" gives "isam" and not "1sam", while "ii" and "iii" do become 2 and 3. Only
  // whole ordinals count: "secon" stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"II Kings", "2kings"},
      {"iii john", "3john"},
      {"First John", "1john"},
      {"Second Peter", "2peter"},
      {"Third John", "3john"},
      {"Song of Solomon", "songofsolomon"},
      {"1 Cor.", "1cor"},
      {"ii", "2"},
      {"II", "2"},
      {"i", "i"},
      {"I Sam", "isam"},
      {"iii", "3"},
      {"first", "1"},
      {"second", "2"},
      {"secon", "secon"},
      {"third", "3"},
      {"Isaiah", "isaiah"},
      {"", ""},
      {" . ", ""},
      {"ÉXODE", "éxode"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(normalize_book_name(in), want) << in;
}

TEST(Books, NamesAndAliasesAreComplete) {
  EXPECT_EQ(BOOKS[0].name, "Genesis");
  EXPECT_EQ(BOOKS[21].name, "Song of Solomon");
  EXPECT_EQ(BOOKS[65].name, "Revelation");
  // The alias counts catch an entry lost from or added to these two rows, which the loop below
  // cannot notice.
  EXPECT_EQ(BOOKS[18].aliases.size(), 6u);
  EXPECT_EQ(BOOKS[57].aliases.size(), 1u);
  // Every alias and every display name finds its own book.
  for (std::size_t i = 0; i < BOOKS.size(); ++i) {
    // A bare book name is enough, since the chapter then defaults to 1. Comparing with i also ties
    // the order of BOOKS to the book numbers used in references.
    ASSERT_EQ(parse_reference(BOOKS[i].name)->book, i) << BOOKS[i].name;
    for (auto alias : BOOKS[i].aliases) {
      const auto r = parse_reference(std::string(alias) + " 1");
      ASSERT_TRUE(r.has_value()) << alias;
      // "so" (Song of Solomon) and "co" (Colossians) are exact before any prefix match.
      EXPECT_EQ(r->book, i) << alias;
    }
  }
}

}  // namespace
}  // namespace vesperine
