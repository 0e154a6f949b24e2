/*
 * Checks how Bible texts are loaded, cleaned, indexed and looked up. Bibles reach the tests by
 * several routes: load_bibles with or without a folder, load_bible_gz on a table compressed here,
 * parse_vpl on generated lines, and index_bible on hand-written verses. Books are numbered from
 * zero (0 Genesis, 42 John, 65 Revelation), while chapters and verses start at one. The BuiltIn
 * tests share one loaded list and must leave it unchanged; the others build their own data, and
 * those that need files put them in a temporary folder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "bible/bible.h"
#include "embedded/kjv_tsv.h"
#include "embedded/web_tsv.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// A gzip member of `text`, as the built-in tables are stored.
std::vector<unsigned char> gzip_bytes(const std::string& text) {
  // Zeroed because deflateInit2 reads the allocator fields, and null there selects zlib's own
  // allocator.
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is asked after the init because it depends on the chosen settings. With a buffer
  // at least that large, the single Z_FINISH call below can write the whole member without a loop.
  std::vector<unsigned char> out(deflateBound(&zs, text.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Drops the unused tail, which would otherwise follow the gzip member as stray zero bytes.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// `count` good VPL lines spread over Genesis 1, 2, ...
std::string vpl_lines(int count, std::string_view code = "GEN") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::string(code) + " " + std::to_string(i / 30 + 1) + ":" + std::to_string(i % 30 + 1) +
            " Verse text " + std::to_string(i) + "\n";
  return text;
}

// Loads the built-in Bibles once for the suite, since unpacking both for each test would be wasted
// work. web() and kjv() rely on load order, WEB first and KJV second, which the first test below
// confirms by code.
class BuiltIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bibles_ = new std::vector<Bible>(load_bibles(std::nullopt)); }
  static void TearDownTestSuite() { delete bibles_; }
  static const Bible& web() { return (*bibles_)[0]; }
  static const Bible& kjv() { return (*bibles_)[1]; }
  static std::vector<Bible>* bibles_;
};
std::vector<Bible>* BuiltIn::bibles_ = nullptr;

// Searches the span that chapter_verses returns and compares verse numbers only. A verse that is
// absent gives a marker text, so a failed comparison shows what happened instead of ending the
// run.
std::string verse_text(const Bible& b, std::uint8_t book, std::uint16_t chapter, std::uint16_t verse) {
  for (const Verse& v : chapter_verses(b, book, chapter))
    if (v.verse == verse) return v.text;
  return "(missing)";
}

TEST_F(BuiltIn, CarriesBothTranslationsWithTheirExactVerseCounts) {
  ASSERT_EQ(bibles_->size(), 2u);
  EXPECT_EQ(web().code, "WEB");
  EXPECT_EQ(web().name, "World English Bible");
  EXPECT_EQ(kjv().code, "KJV");
  EXPECT_EQ(kjv().name, "King James Version");
  EXPECT_EQ(web().verses.size(), 31098u);
  EXPECT_EQ(kjv().verses.size(), 31102u);
  for (const Bible* b : {&web(), &kjv()}) {
    // Lower-cased text is found by verse position, so there must be one start for each verse.
    EXPECT_EQ(b->lowered_starts.size(), b->verses.size());
    EXPECT_TRUE(b->built_in);
    EXPECT_EQ(b->chapters[0], 50);   // Genesis
    EXPECT_EQ(b->chapters[18], 150); // Psalms
    EXPECT_EQ(b->chapters[65], 22);  // Revelation
    // One index entry per chapter: the 66 books have 1189 chapters together.
    EXPECT_EQ(b->index.size(), 1189u);
    EXPECT_EQ(chapter_verses(*b, 42, 3).size(), 36u);  // John 3
  }
}

TEST_F(BuiltIn, SpotChecksReadAsCleanText) {
  EXPECT_EQ(verse_text(web(), 0, 1, 1), "In the beginning, God created the heavens and the earth.");
  EXPECT_EQ(verse_text(kjv(), 0, 1, 1), "In the beginning God created the heaven and the earth.");
  // The footnote between "born" and "Son" must not glue the words.
  EXPECT_EQ(verse_text(web(), 42, 3, 16),
            "For God so loved the world, that he gave his only born Son, that whoever believes in him "
            "should not perish, but have eternal life.");
  EXPECT_EQ(verse_text(kjv(), 42, 3, 16),
            "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in "
            "him should not perish, but have everlasting life.");
  EXPECT_EQ(verse_text(web(), 45, 13, 4), "Love is patient and is kind. Love doesn’t envy. Love doesn’t brag, is not proud,");
  EXPECT_EQ(verse_text(kjv(), 45, 13, 4),
            "Charity suffereth long, and is kind; charity envieth not; charity vaunteth not itself, is not puffed up,");
  // The WEB's doxology is numbered 14:24-26 again, not left inside 14:23.
  EXPECT_EQ(verse_text(web(), 44, 14, 23),
            "But he who doubts is condemned if he eats, because it isn’t of faith; and whatever is not of faith is sin.");
  EXPECT_EQ(verse_text(web(), 44, 14, 26), "to the only wise God, through Jesus Christ, to whom be the glory forever! Amen.");
  EXPECT_EQ(chapter_verses(web(), 44, 14).size(), 26u);
  // No markup, notes, Strong's numbers, pilcrows or brackets anywhere.
  for (const Bible* b : {&web(), &kjv()})
    for (const Verse& v : b->verses) {
      // ASSERT rather than EXPECT, so a cleaning mistake that touches thousands of verses stops at
      // the first and prints it.
      ASSERT_EQ(v.text.find_first_of("<>[]\t"), std::string::npos) << v.text;
      ASSERT_EQ(v.text.find("\xC2\xB6"), std::string::npos) << v.text;
      ASSERT_EQ(v.text.find("strong:G"), std::string::npos) << v.text;
      ASSERT_EQ(v.text.find("strong:H"), std::string::npos) << v.text;
      ASSERT_GT(v.chapter, 0);
      ASSERT_GT(v.verse, 0);
    }
}

// Reads the gzip header directly. The fixed part is 10 bytes and the trailer 8, hence the size
// check against 18. When the FNAME flag is set and there is no extra field, the zero-terminated
// file name starts at byte 10, so the flag is asserted before the bytes are read as a C string.
TEST_F(BuiltIn, EmbeddedMembersCarryTheirTableNames) {
  for (auto [data, name] : {std::pair{embedded_web_tsv(), "web.tsv"}, std::pair{embedded_kjv_tsv(), "kjv.tsv"}}) {
    ASSERT_GT(data.size(), 18u);
    ASSERT_EQ(data[0], 0x1f);
    ASSERT_EQ(data[3] & 0x08, 0x08);  // FNAME
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data() + 10), name);
  }
}

TEST_F(BuiltIn, CurrentBibleFallsBackToTheFirst) {
  // Comparing addresses shows that the result points into the list passed in, so it is usable only
  // as long as that list is.
  EXPECT_EQ(current_bible(*bibles_, "KJV"), &kjv());
  EXPECT_EQ(current_bible(*bibles_, "kjv"), &web());  // exact, case-sensitive
  EXPECT_EQ(current_bible(*bibles_, "GONE"), &web());
  EXPECT_EQ(current_bible(std::vector<Bible>{}, "WEB"), nullptr);
}

// Fields are book, chapter, verse and text, split at the first three tabs only, so a later tab
// stays in the text. Four rows survive: the first two, the one with plus signs, and the last,
// which has no line end. A bad row is skipped without losing those after it.
TEST(BibleTable, SkipsLinesThatDoNotFit) {
  const std::string table =
      "0\t1\t1\tIn the beginning\r\n"
      "0\t1\t2\twith\ta tab\n"
      "+0\t+1\t+3\tplus signs\n"
      "66\t1\t1\tbeyond Revelation\n"   // no place in the chapter table
      "255\t1\t1\tfar beyond\n"
      "256\t1\t1\tnot 8-bit\n"
      "0\t65536\t1\tnot 16-bit\n"
      "0\t1\t\tempty verse\n"
      "0\t1\t-1\tsigned\n"
      "0\t1\t4\n"                        // three fields only
      "x\t1\t1\tnot a number\n"
      "65\t22\t21\tAmen.";
  const Bible b = load_bible_gz("T", "Test", gzip_bytes(table));
  ASSERT_EQ(b.verses.size(), 4u);
  EXPECT_EQ(b.verses[0].text, "In the beginning");
  EXPECT_EQ(b.verses[1].text, "with\ta tab");
  EXPECT_EQ(b.verses[2].verse, 3);
  EXPECT_EQ(b.verses[3].book, 65);
  EXPECT_EQ(b.chapters[65], 22);
  EXPECT_EQ(b.lowered_text(0), "in the beginning");
}

TEST(BibleTable, DamagedDataGivesWhatWasDecodedOrNothing) {
  std::string table;
  for (int i = 1; i <= 2000; ++i) table += "42\t3\t" + std::to_string(i) + "\tsome verse text here\n";
  auto gz = gzip_bytes(table);
  // Half the stream also lacks the gzip trailer, so the checksum can never be verified. The verses
  // decoded before the cut are still expected.
  gz.resize(gz.size() / 2);  // truncated
  const Bible half = load_bible_gz("T", "Test", gz);
  EXPECT_GT(half.verses.size(), 0u);
  EXPECT_LT(half.verses.size(), 2000u);

  EXPECT_TRUE(load_bible_gz("T", "Test", std::vector<unsigned char>{1, 2, 3}).verses.empty());
  EXPECT_TRUE(load_bible_gz("T", "Test", {}).verses.empty());
  EXPECT_TRUE(load_bible_gz("T", "Test", gzip_bytes("0\t1\t1\tbad \xff byte\n")).verses.empty());
  EXPECT_TRUE(chapter_verses(load_bible_gz("T", "Test", {}), 0, 1).empty());
}

// A chapter is indexed as one span from its first verse to its last in list order. Chapter 1 sits
// at positions 0 and 2, so its span has three verses and includes "b" from chapter 2. A book
// without verses has chapter count 0.
TEST(BibleIndex, ChapterListedInTwoPlacesCoversWhatLiesBetween) {
  std::vector<Verse> verses{{0, 1, 1, "a"}, {0, 2, 1, "b"}, {0, 1, 2, "c"}, {1, 1, 1, "d"}};
  const Bible b = index_bible("T", "Test", verses);
  const auto ch1 = chapter_verses(b, 0, 1);
  ASSERT_EQ(ch1.size(), 3u);
  EXPECT_EQ(ch1[1].text, "b");
  EXPECT_EQ(b.chapters[0], 2);
  EXPECT_EQ(b.chapters[2], 0);
  EXPECT_TRUE(chapter_verses(b, 0, 3).empty());
}

// Lowering depends on context and can change the length: Σ at the end of a word becomes ς, and İ
// grows from two UTF-8 bytes to three. Offsets in the lowered text therefore need not match
// offsets in the original.
TEST(BibleIndex, LowersWithFullCaseMapping) {
  const Bible b = index_bible("T", "Test", {{0, 1, 1, "ΜΈΓΑΣ Straße İ"}});
  EXPECT_EQ(b.lowered_text(0), "μέγας straße i̇");  // final sigma, two-letter lower case of İ
}

TEST(Vpl, ReadsMixedCodesBomsPilcrowsAndSkipsBadLines) {
  // 96 lines plus the five good ones below make 101, enough to pass the hundred-line minimum that
  // parse_vpl applies.
  std::string text = vpl_lines(96);
  text +=
      "\xEF\xBB\xBF\xEF\xBB\xBFgen 3:1  \xC2\xB6 [The] serpent  was\tsubtle \n"  // two BOMs, lower-case code
      "SOL 1:1 The song of songs\r\n"
      "SNG 1:2 Let him kiss me\n"
      "NAM 1:1 The burden of Nineveh\n"
      "NAH 1:2 God is jealous\n"
      "GEN 1:1a half a verse\n"   // reference with a letter
      "GEN 1:1-2 a range\n"
      "GEN 4:1\n"                 // no text
      "GEN 4:2 \n"                // empty text
      "GEN 4 no colon\n"
      "XYZ 1:1 unknown book\n"
      "GEN\n"
      "EXO 1:1 [¶]\n";            // nothing left after cleaning
  const auto b = parse_vpl("T", "Test", text);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->verses.size(), 101u);
  // Position 96 is the first line added after the generated ones. Genesis 3:1 is already among
  // those, at position 60, so repeated references are kept and not merged.
  EXPECT_EQ(b->verses[96].book, 0);
  EXPECT_EQ(b->verses[96].chapter, 3);
  // Brackets go but the word inside stays, the pilcrow goes, and runs of spaces or tabs shrink to
  // one space.
  EXPECT_EQ(b->verses[96].text, "The serpent was subtle");
  EXPECT_EQ(chapter_verses(*b, 21, 1).size(), 2u);  // SOL and SNG: Song of Solomon
  EXPECT_EQ(chapter_verses(*b, 33, 1).size(), 2u);  // NAM and NAH: Nahum
  EXPECT_EQ(chapter_verses(*b, 21, 1)[0].text, "The song of songs");
}

// `usable` verse lines in the forms real files mix (VPL and USFM codes in any
// case, byte-order marks, pilcrows, brackets, CRLF), between lines that must be
// skipped.
std::string mixed_vpl(int usable) {
  // Neighbours are two codes for the same book, so i % 8 visits four books under both spellings.
  const char* codes[] = {"JOH", "jhn", "Sol", "SNG", "PHI", "php", "1JO", "1jn"};
  std::string text;
  for (int i = 0; i < usable; ++i) {
    if (i % 7 == 0) text += "\xEF\xBB\xBF";
    text += std::string(codes[i % 8]) + " " + std::to_string(i / 8 + 1) + ":" + std::to_string(i % 8 + 1) + " ";
    text += (i % 3 == 0) ? "\xC2\xB6 [Words]  of the verse" : "Words of the verse";
    text += (i % 2 == 0) ? "\r\n" : "\n";
    // Four lines to skip follow each usable one, so 100 usable verses sit among 500 lines.
    text += "JOH 1:1a a lettered verse\nJOH 1:2\nXYZ 1:1 unknown\n\n";
  }
  return text;
}

// The minimum counts usable verses, not lines: 99 of them are refused although the text then has
// 495 lines. Positions 0, 2, 4 and 7 check one code from each pair.
TEST(Vpl, NeedsOneHundredUsableLines) {
  const auto hundred = parse_vpl("T", "Test", mixed_vpl(100));
  ASSERT_TRUE(hundred.has_value());
  EXPECT_EQ(hundred->verses.size(), 100u);
  EXPECT_EQ(hundred->verses[0].text, "Words of the verse");
  EXPECT_EQ(hundred->verses[0].book, 42);
  EXPECT_EQ(hundred->verses[2].book, 21);
  EXPECT_EQ(hundred->verses[4].book, 49);
  EXPECT_EQ(hundred->verses[7].book, 61);
  EXPECT_FALSE(parse_vpl("T", "Test", mixed_vpl(99)).has_value());
  EXPECT_TRUE(parse_vpl("T", "Test", vpl_lines(100)).has_value());
  EXPECT_FALSE(parse_vpl("T", "Test", vpl_lines(99)).has_value());
  EXPECT_FALSE(parse_vpl("T", "Test", "").has_value());
}

// Leading "eng-" and trailing "_vpl" are removed as often as they occur, other signs and spaces
// are dropped, and the upper-cased rest is cut to eight characters. So "my bible (2020 edition)"
// becomes MYBIBLE2020EDITION and then MYBIBLE2. The cut counts characters, not bytes: the Greek
// name keeps all eight letters, which take 16 bytes. If nothing is left, the code is BIBLE.
TEST(BibleCodes, FromFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"eng-web_vpl", "WEB"},
      {"eng-kjv2006_vpl", "KJV2006"},
      {"kjv2006", "KJV2006"},
      {"eng-eng-x_vpl_vpl", "X"},
      {"__", "BIBLE"},
      {"", "BIBLE"},
      {"my bible (2020 edition)", "MYBIBLE2"},
      {"straße", "STRASSE"},      // ß upper-cases to two letters
      {"Reina-Valera 1909", "REINAVAL"},
      {"ελληνική", "ΕΛΛΗΝΙΚΉ"},
      {"中文和合本", "中文和合本"},
  };
  for (auto [stem, code] : cases) EXPECT_EQ(bible_code_from_file(stem), code) << stem;
}

// WEB and WEB2 are both taken, so the next free number is 3. Codes are compared by exact case,
// which leaves "web" free.
TEST(BibleCodes, UniqueCodesCountUpFromTwo) {
  std::vector<Bible> list;
  list.push_back(index_bible("WEB", "a", {}));
  list.push_back(index_bible("WEB2", "b", {}));
  list.push_back(index_bible("KJV", "c", {}));
  EXPECT_EQ(unique_bible_code(list, "WEB"), "WEB3");
  EXPECT_EQ(unique_bible_code(list, "KJV"), "KJV2");
  EXPECT_EQ(unique_bible_code(list, "NEW"), "NEW");
  EXPECT_EQ(unique_bible_code(list, "web"), "web");
}

TEST(BibleFolder, LoadsTxtFilesInNameOrderWithUniqueCodes) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::write_file(d / "kjv2006.txt", vpl_lines(100));
  // Uses Exodus so that the check on book 1 below can tell this file from kjv2006.txt, which
  // yields the same code.
  test::write_file(d / "eng-kjv2006_vpl.txt", vpl_lines(100, "EXO"));
  test::write_file(d / "eng-web_vpl.txt", vpl_lines(120));
  test::write_file(d / "Upper.TXT", vpl_lines(100));
  test::write_file(d / "noext", vpl_lines(100));
  test::write_file(d / "short.txt", vpl_lines(99));
  // One byte that is not UTF-8 rejects the whole file, although its first hundred lines are good.
  test::write_file(d / "latin1.txt", vpl_lines(100) + "GEN 9:1 caf\xe9\n");
  test::write_file(d / "b.tar.txt", vpl_lines(100));
  std::filesystem::create_directory(d / "folder.txt");
  const auto bibles = load_bibles(d);
  std::vector<std::pair<std::string, std::string>> got;
  for (const Bible& b : bibles) got.emplace_back(b.code, b.name);
  // Built-ins come first and claim their codes, so eng-web_vpl becomes WEB2. Files follow by name,
  // not by creation: eng-kjv2006_vpl takes KJV2006 and kjv2006 gets a 2 appended. Only the last
  // extension is removed, which keeps "b.tar" as a name.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"WEB", "World English Bible"}, {"KJV", "King James Version"}, {"BTAR", "b.tar"},
      {"KJV2006", "eng-kjv2006_vpl"}, {"WEB2", "eng-web_vpl"},     {"KJV20062", "kjv2006"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(bibles[3].verses[0].book, 1);  // eng-kjv2006_vpl.txt was read first
  EXPECT_FALSE(bibles[3].built_in);
}

TEST(BibleFolder, MissingFolderGivesTheBuiltInsOnly) {
  test::TempDir dir;
  EXPECT_EQ(load_bibles(dir.path() / "nope").size(), 2u);
}

TEST(BibleFolder, OversizedFileIsRefusedWithoutBeingRead) {
  test::TempDir dir;
  const auto path = dir.path() / "huge.txt";
  {
    // The inner scope closes the stream, so the lines are on file before the size is changed.
    std::ofstream out(path, std::ios::binary);
    out << vpl_lines(100);
  }
  // One byte above the limit. The file starts with a hundred good verses, so having too few of
  // them cannot be why it is refused.
  std::filesystem::resize_file(path, kMaxBibleFileBytes + 1);  // sparse: costs no disk
  const BibleFileText read = read_bible_file(path);
  EXPECT_FALSE(read.text.has_value());
  EXPECT_EQ(read.error, "the file is larger than 64 MB");
  EXPECT_EQ(load_bibles(dir.path()).size(), 2u);

  EXPECT_FALSE(read_bible_file(dir.path() / "missing.txt").text.has_value());
  EXPECT_FALSE(read_bible_file(dir.path() / "missing.txt").error.empty());
  test::write_file(dir.path() / "bad.txt", "GEN 1:1 \xff\n");
  EXPECT_EQ(read_bible_file(dir.path() / "bad.txt").error, "the file is not UTF-8 text");
}

// Removal goes by name and takes each match that is not built in, returning how many went. The
// file that shares the built-in's name is removed while the built-in stays.
TEST(BibleList, RemovingByNameNeverTakesABuiltInBible) {
  std::vector<Bible> list;
  list.push_back(index_bible("WEB", "World English Bible", {}));
  list.back().built_in = true;
  list.push_back(index_bible("WEB2", "World English Bible", {}));  // a file named like it
  list.push_back(index_bible("PS", "psalms", {}));
  list.push_back(index_bible("PS2", "psalms", {}));
  EXPECT_EQ(remove_bible(list, "World English Bible"), 1u);
  EXPECT_EQ(remove_bible(list, "psalms"), 2u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, "WEB");
  // The code PS is gone by now, so the lookup falls back to the first Bible left. Keeping the
  // built-in ensures there is one.
  EXPECT_NE(current_bible(list, "PS"), nullptr);
}

}  // namespace
}  // namespace vesperine
