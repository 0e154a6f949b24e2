// Screen and window captures, the display list and the window list against a
// private Xvfb server that the test starts itself.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "media/player_registry.h"
#include "media/system_devices.h"
#include "platform/display_list.h"
#include "platform/window_list.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

using test::eventually;

// The channels are int, so near() can subtract two of them and get a negative difference.
struct Rgb {
  int r, g, b;
};
// The offset is (y * width + x) * 4, widened to size_t before multiplying. In a frame 1920 wide,
// (10, 540) starts at byte 4147240. The fourth byte is ignored, and nothing checks bounds, so x
// and y must lie inside the frame.
Rgb pixel(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  const auto* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  return {p[0], p[1], p[2]};
}
// Strict on each channel: 232 matches 255, 231 does not.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.b - b.b) < 24; }

// GoogleTest builds a new fixture for each test, so windows left by one test cannot show up in the
// next.
class X11CaptureTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against an empty
  // display name.
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    // Captures read $DISPLAY, as the program does.
    test::use_display(xvfb_.display());
  }
  SharedFfmpegLocation ffmpeg() {
    auto loc = std::make_shared<FfmpegLocation>();
    loc->set(std::filesystem::path("/usr/bin/ffmpeg"));
    return loc;
  }
  test::XvfbServer xvfb_{640, 480};
};

TEST_F(X11CaptureTest, DisplayListAndChoicesComeFromTheServer) {
  // The fields are left, top, width, height and the main flag.
  EXPECT_EQ(display_lines(xvfb_.display()), "0,0,640,480,True\n");
  const auto displays = list_displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].name, "Display 1 (640x480, main)");
  EXPECT_EQ(display_lines(":987654"), "");  // no such server

  // One window of another process (its id says Xvfb), one of our own, one without a title.
  test::TestWindow other(xvfb_.display(), "Order of service", 10, 10, 50, 50, 0x00ff00, xvfb_.pid());
  // The own window and the untitled one must not be offered, so index 2 below is the only window
  // in the list of three.
  test::TestWindow own(xvfb_.display(), "Our own output", 70, 10, 50, 50, 0x0000ff, getpid());
  test::TestWindow untitled(xvfb_.display(), "", 130, 10, 50, 50, 0x0000ff);
  ASSERT_TRUE(other.ok() && own.ok() && untitled.ok());
  const auto picked = capture_choices();
  EXPECT_EQ(picked.note, kCaptureChoicesNote);
  ASSERT_EQ(picked.choices.size(), 3u);
  EXPECT_EQ(picked.choices[1].id, "screen:mon:0,0,640,480|Display 1 (main)");
  EXPECT_EQ(picked.choices[2],
            (CaptureChoice{"window:Order of service|Order of service", "Order of service", "Window of Xvfb", 1}));
  // The whole title has to match; a prefix finds nothing.
  EXPECT_EQ(find_window_by_title(xvfb_.display(), "Order of service"), other.xid());
  EXPECT_FALSE(find_window_by_title(xvfb_.display(), "Order of"));
}

TEST_F(X11CaptureTest, DesktopAndWindowCapturesDeliverTheScreen) {
  test::TestWindow red(xvfb_.display(), "Hymn board", 0, 0, 320, 480, 0xff0000);
  test::TestWindow green(xvfb_.display(), "Notices", 320, 0, 320, 480, 0x00ff00);
  ASSERT_TRUE(red.ok() && green.ok());
  MediaPlayers players(ffmpeg(), nullptr);
  players.set_show_mouse_pointer(false);
  // The right_half area lies exactly under the green window, so a capture that ignored the offset
  // would show red.
  const std::string desktop = "c:screen:desktop|All displays", window = "c:window:Notices|Notices",
                    right_half = "c:screen:mon:320,0,320,480|Display 2";
  players.sync_media({desktop, window, right_half}, 1280, 720);
  // Waits for all three frames, because the lines below dereference them.
  ASSERT_TRUE(eventually([&] {
    return players.latest_frame(desktop) && players.latest_frame(window) && players.latest_frame(right_half);
  })) << players.media_error(desktop).value_or("") << players.media_error(window).value_or("");

  // The 4:3 screen sits centred in a 1920x1080 frame: red on the left, green on the right.
  const SharedFrame d = players.latest_frame(desktop);
  ASSERT_EQ(d->width, 1920u);
  ASSERT_EQ(d->pixels.size(), 1920u * 1080 * 4);
  // 640x480 scaled to 1080 high is 1440 wide, leaving 240 columns of padding on either side. Red
  // covers 240 to 959 and green 960 to 1679, so 760 and 1160 are well inside, and 10 is padding.
  EXPECT_TRUE(near(pixel(*d, 960 - 200, 540), {255, 0, 0}));
  EXPECT_TRUE(near(pixel(*d, 960 + 200, 540), {0, 255, 0}));
  EXPECT_TRUE(near(pixel(*d, 10, 540), {0, 0, 0}));  // padding

  const SharedFrame w = players.latest_frame(window);
  EXPECT_TRUE(near(pixel(*w, 960, 540), {0, 255, 0}));
  const SharedFrame r = players.latest_frame(right_half);
  EXPECT_TRUE(near(pixel(*r, 960, 540), {0, 255, 0}));
}

TEST_F(X11CaptureTest, AWindowThatIsNotOpenReportsTheScreenText) {
  MediaPlayers players(ffmpeg(), nullptr);
  const std::string key = "c:window:Nobody opened this|Nobody opened this";
  players.sync_media({key}, 640, 360);
  ASSERT_TRUE(eventually([&] { return players.media_error(key).has_value(); }));
  EXPECT_EQ(*players.media_error(key), "That screen isn't connected any more. Choose it again");
  EXPECT_FALSE(players.latest_frame(key));
}

}  // namespace
}  // namespace vesperine
