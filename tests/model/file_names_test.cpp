/*
 * Runs file_name_string over a table of paths: it gives the last component for either separator,
 * ignoring a trailing slash or "/.", and the whole path where no name can be taken, as for a root
 * or "..".
 */
#include <gtest/gtest.h>

#include "model/file_names.h"

namespace vesperine {
namespace {

TEST(FileNameString, LastComponentOrTheWholePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ann/Videos/intro.mp4", "intro.mp4"},
      {"C:\\Users\\Ann\\Music\\hymn.mp3", "hymn.mp3"},
      {"/home/ann/Videos", "Videos"},
      {"/home/ann/Videos/", "Videos"},
      {"/home/ann/Videos/.", "Videos"},
      {"clip.mov", "clip.mov"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"/", "/"},
      {"/home/..", "/home/.."},
      {"..", ".."},
      {"", ""},
      {"/tmp/caf\xe9.png", "caf\xEF\xBF\xBD.png"},  // invalid UTF-8 replaced
  };
  for (auto [path, want] : cases) EXPECT_EQ(file_name_string(path), want) << path;
}

}  // namespace
}  // namespace vesperine
