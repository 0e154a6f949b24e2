#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// Names with letters outside ASCII and outside any single narrow code page.
const std::vector<std::string> kNames = {"Grüße.txt", "Ünïcödé Ωμέγα", "日本語のファイル.json", "emoji 🎵.png",
                                         "plain.txt"};

TEST(TextPath, NamesSurviveTheFileSystem) {
  test::TempDir dir;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir.path() / path_from_utf8(name);
    EXPECT_EQ(utf8_of(file.filename()), name);
    { std::ofstream(file, std::ios::binary) << name; }
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  // What the folder listing hands back reads as the same UTF-8 text.
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) listed.push_back(utf8_of(entry.path().filename()));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> wanted = kNames;
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(listed, wanted);
  for (const std::string& name : kNames) EXPECT_EQ(test::read_file(dir.path() / path_from_utf8(name)), name);
}

TEST(TextPath, FoldersAndSeparatorsRoundTrip) {
  test::TempDir dir;
  const std::filesystem::path nested = dir.path() / path_from_utf8("Lieder für Sonntag") / path_from_utf8("Grüße");
  std::filesystem::create_directories(nested);
  const std::string text = utf8_of(nested);
  EXPECT_NE(text.find("Lieder für Sonntag"), std::string::npos);
  EXPECT_EQ(path_from_utf8(text), nested);
  EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(text)));
  EXPECT_EQ(utf8_of(path_from_utf8("")), "");
}

TEST(TextPath, Utf16BothWays) {
  for (const std::string& name : kNames) EXPECT_EQ(utf8_from_utf16(utf16_from_utf8(name)), name) << name;
  EXPECT_EQ(utf16_from_utf8("Grüße"), u"Grüße");
  EXPECT_EQ(utf16_from_utf8("\xF0\x9F\x8E\xB5"), u"\U0001F3B5");  // one emoji, two UTF-16 units
  // Broken UTF-8 costs the broken bytes only, each one U+FFFD.
  EXPECT_EQ(utf16_from_utf8("a\xff b"), u"a\uFFFD b");
  EXPECT_EQ(utf16_from_utf8("\xC0\xAF!"), u"\uFFFD\uFFFD!");        // overlong "/"
  EXPECT_EQ(utf16_from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate written as UTF-8
  EXPECT_EQ(utf16_from_utf8("ok\xE2\x82"), u"ok\uFFFD\uFFFD");        // cut short at the end
  // A lone surrogate, which a Windows file name may hold, becomes U+FFFD.
  EXPECT_EQ(utf8_from_utf16(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\uFFFDy");
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
}

#ifdef _WIN32
// What the system hands back as UTF-16 (a dialog's answer, a folder listing)
// names the same file as the UTF-8 text it is turned into.
TEST(TextPath, WideNamesFromTheSystemNameTheSameFiles) {
  test::TempDir dir;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir.path() / path_from_utf8(name);
    test::write_file(file, name);
    const std::wstring wide = file.wstring();
    EXPECT_EQ(wide, (dir.path() / std::filesystem::path(wide_from_utf8(name))).wstring());
    EXPECT_EQ(path_from_utf8(utf8_from_wide(wide)), file);
    EXPECT_EQ(test::read_file(path_from_utf8(utf8_from_wide(wide))), name);
  }
}
#endif

#ifndef _WIN32
// Linux names are bytes: one that is not valid UTF-8 still names the same file.
TEST(TextPath, BytesThatAreNotUtf8SurviveOnLinux) {
  test::TempDir dir;
  const std::string name = "bad\xff\xfe name";
  const std::filesystem::path file = dir.path() / path_from_utf8(name);
  { std::ofstream(file, std::ios::binary) << "x"; }
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(utf8_of(file.filename()), name);
}
#endif

}  // namespace
}  // namespace vesperine
