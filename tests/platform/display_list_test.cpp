// The line shapes the display and window lists share on both systems.
#include <gtest/gtest.h>

#include "media/device_lists.h"
#include "platform/display_list.h"
#include "platform/window_list.h"

namespace vesperine {
namespace {

TEST(DisplayLines, NativeLinesReadAsThePowerShellOnes) {
  const std::string lines = display_line(-1280, 0, 1280, 1024, false) + display_line(0, 0, 1920, 1080, true);
  EXPECT_EQ(lines, "-1280,0,1280,1024,False\n0,0,1920,1080,True\n");
  const auto displays = parse_display_list(lines);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].name, "Display 1 (1280x1024)");
  EXPECT_EQ(displays[1].name, "Display 2 (1920x1080, main)");
}

TEST(DisplayLines, APositionNeedsFourNumbersOnOneLine) {
  struct Case {
    const char* output;
    bool positioned;
  } cases[] = {
      {"", false},
      {"\r\n\r\n", false},
      {"0,0,1920,1080,True\r\n", true},
      {"Add-Type : error\r\n0,0,1920,1080,False\r\n", true},  // a warning line before
      {" 0 , 0 , 800 , 600\n", true},
      {"0,0,1920\n", false},
      {"0,0,1920,wide,True\n", false},
      {"0,0,1920,\n1080,True\n", false},  // the numbers of two lines do not add up
      {"Display,1,2,3\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_display_position(c.output), c.positioned) << c.output;
}

TEST(WindowLines, TabsAndLineBreaksInNamesBecomeSpaces) {
  const std::vector<ListedWindow> windows = {
      {1, "notepad", "Notices\tweek 12"},
      {2, "", "Hymn\r\nboard"},
      {3, "my\tapp", "Grüße 🎵"},
  };
  const std::string lines = window_lines(windows);
  EXPECT_EQ(lines, "notepad\tNotices week 12\n\tHymn  board\nmy app\tGrüße 🎵\n");
  const auto choices = parse_capture_choices("", lines);
  ASSERT_EQ(choices.size(), 3u);  // the whole desktop first; a window without a process name is not offered
  EXPECT_EQ(choices[1].id, "window:Notices week 12|Notices week 12");
  EXPECT_EQ(choices[2].detail, "Window of my app");
}

}  // namespace
}  // namespace vesperine
