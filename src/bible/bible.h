#pragma once
// The Bible store: the two built-in translations (gzip tables embedded in the
// program) and the operator's verse-per-line (VPL) Bible files, loaded into
// read-only `Bible` records with a verse index by (book, chapter).
//
// Loading never shows a message: lines and files that cannot be used are
// skipped, and the callers say what they need to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesperine {

inline constexpr std::size_t kBookCount = 66;

// Book identifiers of USFM and of the VPL files (which differ for eleven books),
// both in book-index order (Genesis 0 ... Revelation 65).
extern const std::array<std::string_view, kBookCount> USFM_CODES;
extern const std::array<std::string_view, kBookCount> VPL_CODES;

struct Verse {
  std::uint8_t book = 0;  // 0..65
  std::uint16_t chapter = 0;
  std::uint16_t verse = 0;
  std::string text;
};

// Half-open range [first, end) of positions in Bible::verses.
struct VerseRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// One loaded translation; never changed after it is built.
struct Bible {
  std::string code;  // "WEB", "KJV", or made from a file name
  std::string name;  // display name
  std::vector<Verse> verses;  // source order
  // The full lower case of every verse text, in the same order, joined by line
  // feeds, and where each one starts: the word search scans this one buffer.
  std::string lowered_joined;
  std::vector<std::size_t> lowered_starts;
  // The lowered text of the verse at position `p` (< verses.size()).
  std::string_view lowered_text(std::size_t p) const {
    const std::size_t end = p + 1 < lowered_starts.size() ? lowered_starts[p + 1] : lowered_joined.size();
    return std::string_view(lowered_joined).substr(lowered_starts[p], end - lowered_starts[p] - 1);
  }
  std::map<std::pair<std::uint8_t, std::uint16_t>, VerseRange> index;
  std::array<std::uint16_t, kBookCount> chapters{};  // highest chapter per book, 0 = none
  // Built-in Bibles are never removed, so the list always has a current Bible.
  bool built_in = false;
};

// The start-up list: "WEB", "KJV", then the Bible files of `folder` in name order.
std::vector<Bible> load_bibles(const std::optional<std::filesystem::path>& folder);
// The same in two steps: the built-in "WEB" and "KJV", then the folder's files
// added after them (codes made unique against those already in the list).
std::vector<Bible> load_built_in_bibles();
void add_folder_bibles(std::vector<Bible>& bibles, const std::filesystem::path& folder);

// One built-in Bible from its gzip table.
Bible load_bible_gz(std::string code, std::string name, std::span<const unsigned char> data);

// A Bible from the contents of a VPL file; nothing with fewer than 100 usable verse lines.
std::optional<Bible> parse_vpl(std::string code, std::string name, std::string_view text);

// Builds `lowered`, `index` and `chapters`, taking the verses over.
Bible index_bible(std::string code, std::string name, std::vector<Verse> verses);

// The code proposed for a Bible file from its file name without extension.
std::string bible_code_from_file(std::string_view stem);

// `code`, or `code` followed by 2, 3, ... when a Bible of the list already has it.
std::string unique_bible_code(std::span<const Bible> bibles, std::string_view code);

// The verses of one chapter in source order; empty when the chapter is not there.
std::span<const Verse> chapter_verses(const Bible& bible, std::uint8_t book, std::uint16_t chapter);

// The first Bible whose code equals `translation` exactly, else the first of the
// list; null only when the list is empty.
const Bible* current_bible(std::span<const Bible> bibles, std::string_view translation);

// Removes, keeping the order of the others, every Bible loaded from a file whose
// name equals `name`. Built-in Bibles stay whatever they are called, so a file
// named after one cannot take it away. Returns how many were removed.
std::size_t remove_bible(std::vector<Bible>& bibles, std::string_view name);

// Bible files larger than this are not read: no real Bible comes near it, and
// reading a huge file on the UI thread would freeze the program.
inline constexpr std::uintmax_t kMaxBibleFileBytes = 64ull * 1024 * 1024;

// The whole text of a Bible file, or why it could not be read ("the file is
// larger than 64 MB", the system's error text, ...). For "Couldn't read the file: {}".
struct BibleFileText {
  std::optional<std::string> text;
  std::string error;
};
BibleFileText read_bible_file(const std::filesystem::path& path);

// The file name without its last extension as text (invalid characters replaced).
std::string bible_file_stem(const std::filesystem::path& path);

}  // namespace vesperine
