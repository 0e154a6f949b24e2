// The native file dialogs: what each system's dialog is asked for, and on Linux
// the answers read back from a stand-in zenity the test puts first on PATH. The
// Windows dialog itself cannot be answered by a test; its texts cross as UTF-16
// (text_path_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file_dialog.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

TEST(ZenityArguments, EachKindOfDialog) {
  EXPECT_EQ(zenity_arguments({FileDialogKind::OneFile, "Choose FFmpeg", "", {}}),
            (std::vector<std::string>{"--file-selection", "--title=Choose FFmpeg"}));
  EXPECT_EQ(zenity_arguments({FileDialogKind::Folder, "Recordings", "Videos", {"mp4"}}),
            (std::vector<std::string>{"--file-selection", "--title=Recordings", "--directory"}));
  EXPECT_EQ(zenity_arguments({FileDialogKind::SeveralFiles, "Add files", "Pictures", {"png", "JPG"}}),
            (std::vector<std::string>{"--file-selection", "--title=Add files", "--multiple", "--separator=\x1f",
                                      "--file-filter=Pictures | *.png *.PNG *.JPG"}));
}

TEST(DialogFilters, OneEntryFromTheCallersList) {
  EXPECT_EQ(dialog_filters({FileDialogKind::SeveralFiles, "Add files", "Pictures", {"png", "JPG", "webp"}}),
            (std::vector<FileDialogFilter>{{"Pictures", "*.png;*.JPG;*.webp"}}));
  EXPECT_EQ(dialog_filters({FileDialogKind::OneFile, "Add a Bible file", "Verse-per-line Bible", {"txt"}}),
            (std::vector<FileDialogFilter>{{"Verse-per-line Bible", "*.txt"}}));
  EXPECT_EQ(dialog_filters({FileDialogKind::OneFile, "t", "", {"mp3"}}), (std::vector<FileDialogFilter>{{"Files", "*.mp3"}}));
  EXPECT_TRUE(dialog_filters({FileDialogKind::OneFile, "Choose the FFmpeg program", "", {}}).empty());
  EXPECT_TRUE(dialog_filters({FileDialogKind::Folder, "Recordings", "Videos", {"mp4"}}).empty());
}

#ifndef _WIN32
// Linux only: the stand-in zenity is a shell script.
class FileDialogTest : public ::testing::Test {
 protected:
  // A zenity that prints `out` and exits with `code`.
  void stand_in(const std::string& out, int code) {
    const auto script = dir.path() / "zenity";
    test::write_file(script, "#!/bin/sh\nprintf '" + out + "'\nexit " + std::to_string(code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", dir.path().c_str(), 1);
  }
  test::TempDir dir;
};

TEST_F(FileDialogTest, ChosenCancelledAndFailedAnswers) {
  stand_in("/home/a/My Song.mp3\\n", 0);
  FileDialogAnswer one = run_file_dialog({FileDialogKind::OneFile, "t", "", {}});
  EXPECT_EQ(one.paths, std::vector<std::string>{"/home/a/My Song.mp3"});
  EXPECT_TRUE(one.error.empty());

  stand_in("/a/1.png\\037/b/two words.jpg\\n", 0);
  FileDialogAnswer several = run_file_dialog({FileDialogKind::SeveralFiles, "t", "", {}});
  EXPECT_EQ(several.paths, (std::vector<std::string>{"/a/1.png", "/b/two words.jpg"}));

  stand_in("", 1);
  FileDialogAnswer cancelled = run_file_dialog({FileDialogKind::OneFile, "t", "", {}});
  EXPECT_TRUE(cancelled.paths.empty());
  EXPECT_TRUE(cancelled.error.empty());

  stand_in("", 5);
  EXPECT_FALSE(run_file_dialog({FileDialogKind::Folder, "t", "", {}}).error.empty());

  setenv("PATH", (dir.path() / "nothing-here").c_str(), 1);
  FileDialogAnswer missing = run_file_dialog({FileDialogKind::OneFile, "t", "", {}});
  EXPECT_TRUE(missing.paths.empty());
  EXPECT_NE(missing.error.find("zenity"), std::string::npos);
}
#endif

}  // namespace
}  // namespace vesperine
