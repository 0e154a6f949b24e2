/*
 * Turns gzip tables and verse-per-line text into Bible records that can be looked up by chapter
 * and searched in lower case. Both kinds of source are cut into lines, each usable line becomes a
 * Verse, and index_bible builds the finished record from the list. At start-up the built-in pair
 * is loaded first and the folder's files are added after it, because a file's code is made unique
 * against the Bibles already in the list. The spans and pointers returned by the look-ups borrow
 * from the caller's Bibles and own nothing.
 */
#include "bible/bible.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "model/text_util.h"
#include "embedded/kjv_tsv.h"
#include "embedded/web_tsv.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"
#include "text/unicode.h"

namespace vesperine {

const std::array<std::string_view, kBookCount> USFM_CODES = {
    "GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "RUT", "1SA", "2SA", "1KI", "2KI",
    "1CH", "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO", "ECC", "SNG", "ISA", "JER",
    "LAM", "EZK", "DAN", "HOS", "JOL", "AMO", "OBA", "JON", "MIC", "NAM", "HAB", "ZEP",
    "HAG", "ZEC", "MAL", "MAT", "MRK", "LUK", "JHN", "ACT", "ROM", "1CO", "2CO", "GAL",
    "EPH", "PHP", "COL", "1TH", "2TH", "1TI", "2TI", "TIT", "PHM", "HEB", "JAS", "1PE",
    "2PE", "1JN", "2JN", "3JN", "JUD", "REV"};

const std::array<std::string_view, kBookCount> VPL_CODES = {
    "GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "RUT", "1SA", "2SA", "1KI", "2KI",
    "1CH", "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO", "ECC", "SOL", "ISA", "JER",
    "LAM", "EZE", "DAN", "HOS", "JOE", "AMO", "OBA", "JON", "MIC", "NAH", "HAB", "ZEP",
    "HAG", "ZEC", "MAL", "MAT", "MAR", "LUK", "JOH", "ACT", "ROM", "1CO", "2CO", "GAL",
    "EPH", "PHI", "COL", "1TH", "2TH", "1TI", "2TI", "TIT", "PHM", "HEB", "JAM", "1PE",
    "2PE", "1JO", "2JO", "3JO", "JUD", "REV"};

namespace {

// Every ".txt" file of the folder is tried as a Bible, so this floor keeps ordinary text files out
// of the list: 99 usable lines are refused, 100 are enough.
constexpr std::size_t kMinVplVerses = 100;

// An unsigned decimal number no larger than `max`: digits only, one leading "+"
// allowed, never empty.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s, T max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(ch - '0');
    // Checked after each digit, so `value` is at most `max` before the next multiplication: with
    // 65535 the largest step is 65535 * 10 + 9 = 655359, which cannot overflow 32 bits.
    if (value > max) return std::nullopt;
  }
  return static_cast<T>(value);
}

// Calls `line` for each line of `text`; a carriage return before the line feed
// is not part of the line.
template <typename F>
void for_each_line(std::string_view text, F&& line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data())
                               : text.size();
    std::string_view l = text.substr(pos, end - pos);
    // Only a line that ends in a line feed loses its carriage return; a last line without one
    // keeps it.
    if (nl && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    line(l);
    pos = end + 1;
  }
}

// Decompresses a gzip member; on damage, what was decoded up to it.
std::string gunzip(std::span<const unsigned char> data) {
  std::string out;
  // A gzip member takes at least 18 bytes, a 10-byte header and an 8-byte trailer; anything
  // shorter has no size to read.
  if (data.size() >= 18) {
    // The trailer holds the size modulo 4 GiB: a hint for one allocation.
    const unsigned char* t = data.data() + data.size() - 4;
    const std::uint32_t hint = t[0] | (t[1] << 8) | (t[2] << 16) | (std::uint32_t{t[3]} << 24);
    // The cap keeps a damaged trailer from asking for up to 4 GiB at once; a longer text still
    // fits, as the string grows while it is appended to.
    out.reserve(std::min<std::uint32_t>(hint, 256u << 20));
  }
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return out;
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  unsigned char buf[32 * 1024];
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Appended before `rc` is looked at, because the call that reports the end of the stream can
    // also deliver the last bytes.
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - zs.avail_out);
    if (rc != Z_OK) break;  // end of stream, damage, or truncation
  }
  inflateEnd(&zs);
  return out;
}

std::optional<std::uint8_t> book_for_code(std::string_view code) {
  const std::string upper = to_upper_full(code);
  // Both tables are in the same book order, so the position found is the book index whichever
  // table matched: "EZE" and "EZK" both give 25.
  for (const auto* table : {&VPL_CODES, &USFM_CODES}) {
    const auto it = std::find(table->begin(), table->end(), upper);
    if (it != table->end()) return static_cast<std::uint8_t>(it - table->begin());
  }
  return std::nullopt;
}

// Removes "[", "]" and pilcrows, and collapses white space runs to single spaces.
std::string clean_vpl_text(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '[' || ch == ']') continue;
    // The pilcrow is two bytes in UTF-8. 0xC2 can only begin a character there, so this pair never
    // matches the middle of another one.
    if (ch == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xB6') {  // U+00B6
      ++i;
      continue;
    }
    stripped.push_back(ch);
  }
  std::string out;
  out.reserve(stripped.size());
  for (std::string_view piece : split_unicode_white_space(stripped)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

}  // namespace

Bible index_bible(std::string code, std::string name, std::vector<Verse> verses) {
  Bible bible;
  bible.code = std::move(code);
  bible.name = std::move(name);
  std::size_t text_bytes = 0;
  for (const Verse& v : verses) text_bytes += v.text.size() + 1;
  bible.lowered_joined.reserve(text_bytes + text_bytes / 32);  // lower case is about as long
  bible.lowered_starts.reserve(verses.size());
  // The zero key equals a real (book 0, chapter 0), so it is the null `last_range` that marks the
  // first verse, not the key.
  std::pair<std::uint8_t, std::uint16_t> last_key{};
  VerseRange* last_range = nullptr;
  for (std::size_t p = 0; p < verses.size(); ++p) {
    const Verse& v = verses[p];
    const std::pair key{v.book, v.chapter};
    // Consecutive verses nearly always share a chapter: skip the map then.
    if (last_range && key == last_key) {
      last_range->end = p + 1;
    } else {
      auto [it, inserted] = bible.index.try_emplace(key, VerseRange{p, p + 1});
      if (!inserted) it->second.end = p + 1;
      last_key = key;
      // The pointer stays good while later chapters are added, since inserting into a std::map
      // does not move its elements.
      last_range = &it->second;
    }
    if (v.book < kBookCount) bible.chapters[v.book] = std::max(bible.chapters[v.book], v.chapter);
    // The start is noted before the text goes in, and lowered_text relies on the line feed after
    // every verse, the last included. "Ab" and "Cde" give "ab\ncde\n" with starts 0 and 3: the
    // first text is 3 - 0 - 1 = 2 bytes long, the second 7 - 3 - 1 = 3.
    bible.lowered_starts.push_back(bible.lowered_joined.size());
    bible.lowered_joined.append(to_lower_full(v.text));
    bible.lowered_joined.push_back('\n');
  }
  // Moved only after the loop, which still reads the verses through `v`.
  bible.verses = std::move(verses);
  return bible;
}

Bible load_bible_gz(std::string code, std::string name, std::span<const unsigned char> data) {
  const std::string text = gunzip(data);
  std::vector<Verse> verses;
  // The text is checked as a whole: if it is not valid UTF-8, the result is a Bible without
  // verses, still marked built-in.
  if (is_valid_utf8(text)) {
    verses.reserve(32000);
    // A line is book, chapter, verse and text, parted by tabs, with books counted from 0. Only the
    // first three tabs split it, so a later tab stays in the text. A `return` in here skips just
    // this line.
    for_each_line(text, [&](std::string_view line) {
      std::string_view field[3];
      for (auto& f : field) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        f = line.substr(0, tab);
        line.remove_prefix(tab + 1);
      }
      const auto book = parse_unsigned<std::uint8_t>(field[0], 255);
      const auto chapter = parse_unsigned<std::uint16_t>(field[1], 65535);
      const auto verse = parse_unsigned<std::uint16_t>(field[2], 65535);
      if (!book || !chapter || !verse) return;
      // A book beyond Revelation has no place in the chapter table: skip it
      // like an unknown book code.
      if (*book >= kBookCount) return;
      verses.push_back(Verse{*book, *chapter, *verse, std::string(line)});
    });
  }
  Bible bible = index_bible(std::move(code), std::move(name), std::move(verses));
  bible.built_in = true;
  return bible;
}

std::optional<Bible> parse_vpl(std::string code, std::string name, std::string_view text) {
  std::vector<Verse> verses;
  for_each_line(text, [&](std::string_view line) {
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // U+FEFF
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return;
    const auto book = book_for_code(line.substr(0, sp1));
    if (!book) return;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return;
    // For "GEN 1:1 In the beginning" the spaces are at 3 and 7, so `ref` is the 3 characters from
    // 4, "1:1", and the text starts at 8. A second space after the book code leaves `ref` empty,
    // and the line is skipped for want of a colon.
    const std::string_view ref = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t colon = ref.find(':');
    if (colon == std::string_view::npos) return;
    const auto chapter = parse_unsigned<std::uint16_t>(ref.substr(0, colon), 65535);
    const auto verse = parse_unsigned<std::uint16_t>(ref.substr(colon + 1), 65535);
    if (!chapter || !verse) return;
    std::string cleaned = clean_vpl_text(line.substr(sp2 + 1));
    if (cleaned.empty()) return;
    verses.push_back(Verse{*book, *chapter, *verse, std::move(cleaned)});
  });
  if (verses.size() < kMinVplVerses) return std::nullopt;
  return index_bible(std::move(code), std::move(name), std::move(verses));
}

std::string bible_code_from_file(std::string_view stem) {
  while (stem.ends_with("_vpl")) stem.remove_suffix(4);
  while (stem.starts_with("eng-")) stem.remove_prefix(4);
  std::string kept;
  int count = 0;
  for (char32_t c : decode_utf8(stem)) {
    // Counts characters rather than bytes, and only those kept: "my-bible 2020" becomes
    // "mybible2", then "MYBIBLE2".
    if (count == 8) break;
    if (!is_alphanumeric(c)) continue;
    append_utf8(kept, c);
    ++count;
  }
  if (kept.empty()) return "BIBLE";
  return to_upper_full(kept);
}

std::string unique_bible_code(std::span<const Bible> bibles, std::string_view code) {
  const auto taken = [&](std::string_view c) {
    return std::any_of(bibles.begin(), bibles.end(), [&](const Bible& b) { return b.code == c; });
  };
  if (!taken(code)) return std::string(code);
  // Ends because the list is finite: with "KJV" and "KJV2" taken, the answer is "KJV3".
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = std::string(code) + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// The span points into `bible.verses`, so it must not outlive that Bible.
std::span<const Verse> chapter_verses(const Bible& bible, std::uint8_t book, std::uint16_t chapter) {
  const auto it = bible.index.find({book, chapter});
  if (it == bible.index.end()) return {};
  return std::span<const Verse>(bible.verses).subspan(it->second.first, it->second.end - it->second.first);
}

// The pointer refers to an element of the caller's list; adding or removing Bibles can leave it
// dangling, so look it up again afterwards.
const Bible* current_bible(std::span<const Bible> bibles, std::string_view translation) {
  for (const Bible& b : bibles)
    if (b.code == translation) return &b;
  return bibles.empty() ? nullptr : &bibles.front();
}

// Names, unlike codes, are not made unique, so one call can remove several Bibles.
std::size_t remove_bible(std::vector<Bible>& bibles, std::string_view name) {
  return std::erase_if(bibles, [&](const Bible& b) { return !b.built_in && b.name == name; });
}

BibleFileText read_bible_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {std::nullopt, "it is a folder"};
  const auto close = [](std::FILE* f) { std::fclose(f); };
  std::unique_ptr<std::FILE, decltype(close)> file(open_c_file(path, "rb"), close);
  if (!file) return {std::nullopt, std::error_code(errno, std::generic_category()).message()};
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxBibleFileBytes) return {std::nullopt, "the file is larger than 64 MB"};
  std::string text;
  // On failure file_size returns the largest possible value, which must not reach reserve; the
  // file is then read without a size known beforehand.
  if (!ec) text.reserve(static_cast<std::size_t>(size));
  // Stop one chunk past the cap, so a file that grows while it is read is caught too.
  char buf[64 * 1024];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
    text.append(buf, n);
    if (text.size() > kMaxBibleFileBytes) return {std::nullopt, "the file is larger than 64 MB"};
    // A short read means either the end of the file or an error; ferror below tells them apart.
    if (n < sizeof buf) break;
  }
  if (std::ferror(file.get())) return {std::nullopt, std::error_code(EIO, std::generic_category()).message()};
  if (!is_valid_utf8(text)) return {std::nullopt, "the file is not UTF-8 text"};
  return {std::move(text), {}};
}

std::string bible_file_stem(const std::filesystem::path& path) {
  return to_valid_utf8(utf8_of(path.stem()));
}

std::vector<Bible> load_built_in_bibles() {
  std::vector<Bible> bibles;
  // The two built-in Bibles unpack side by side: start-up waits for them.
  std::optional<Bible> kjv;
  // Joins on every way out. If unpacking "WEB" throws, destroying a thread that is still joinable
  // would end the program. Being declared after `kjv`, it is destroyed first, so the thread never
  // writes to a `kjv` that is gone.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } second;
  try {
    second.thread = std::thread([&kjv] {
      name_this_thread("bible-unpack");
      // An exception that leaves a thread's function ends the program, so running out of memory is
      // caught here and leaves `kjv` empty.
      try {
        kjv = load_bible_gz("KJV", "King James Version", embedded_kjv_tsv());
      } catch (const std::bad_alloc&) {
        // Tried again below, on this thread.
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: one after the other.
  }
  // "WEB" goes in first, which makes it the one current_bible falls back to.
  bibles.push_back(load_bible_gz("WEB", "World English Bible", embedded_web_tsv()));
  // `kjv` may be read only after this join, as the thread writes it without a lock.
  if (second.thread.joinable()) second.thread.join();
  bibles.push_back(kjv ? std::move(*kjv) : load_bible_gz("KJV", "King James Version", embedded_kjv_tsv()));
  return bibles;
}

void add_folder_bibles(std::vector<Bible>& bibles, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::filesystem::path> paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  // Ordinal order: std::string compares bytes as unsigned, which for UTF-8 is code point order.
  std::sort(paths.begin(), paths.end(),
            [](const auto& a, const auto& b) { return utf8_of(a) < utf8_of(b); });
  for (const auto& path : paths) {
    // The comparison is exact, so a file ending in ".TXT" is passed over.
    if (path.extension() != ".txt") continue;
    BibleFileText file = read_bible_file(path);
    if (!file.text) continue;
    std::string stem = bible_file_stem(path);
    // Taken before `stem` is moved into the Bible's name. A file "kjv.txt" becomes "KJV2" beside
    // the built-in one; a file that parse_vpl refuses never enters the list, so its code stays
    // free for the next.
    std::string code = unique_bible_code(bibles, bible_code_from_file(stem));
    if (auto bible = parse_vpl(std::move(code), std::move(stem), *file.text))
      bibles.push_back(std::move(*bible));
  }
}

std::vector<Bible> load_bibles(const std::optional<std::filesystem::path>& folder) {
  std::vector<Bible> bibles = load_built_in_bibles();
  if (folder) add_folder_bibles(bibles, *folder);
  return bibles;
}

}  // namespace vesperine
