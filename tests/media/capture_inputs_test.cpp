/*
 * Compares the exact FFmpeg input arguments built from a source id, an attempt number and a flag
 * for drawing the mouse pointer. The id's part before "|" selects the source; the label after it
 * does not reach FFmpeg. For cameras, a higher attempt asks for something else and finally for
 * nothing, so a device that refuses one mode can still open. The Linux builder also takes the X
 * display and a window finder, so no X server is needed here.
 */
#include "platform/capture_inputs.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

using Args = std::vector<std::string>;

TEST(CaptureInputsWindows, ScreensWindowsAndCameras) {
  // The rectangle is x, y, width, height. A display left of the main one has a negative x, so
  // -1280,0,1280,1024 becomes offset -1280,0 and size 1280x1024.
  EXPECT_EQ(capture_input_args_windows("screen:mon:-1280,0,1280,1024|Display 2", 0, true).input_args,
            (Args{"-f", "gdigrab", "-framerate", "30", "-draw_mouse", "1", "-offset_x", "-1280", "-offset_y", "0",
                  "-video_size", "1280x1024", "-i", "desktop"}));
  // The attempt number changes nothing for a window: attempt 2 adds no size or codec.
  EXPECT_EQ(capture_input_args_windows("window:Notes|Notes", 2, false).input_args,
            (Args{"-f", "gdigrab", "-framerate", "30", "-draw_mouse", "0", "-i", "title=Notes"}));
  // Unreadable rectangles capture the whole desktop.
  for (const char* bad : {"screen:mon:1,2,3|x", "screen:mon:a,b,c,d", "screen:desktop|All displays", "screen:mon:"})
    EXPECT_EQ(capture_input_args_windows(bad, 0, true).input_args,
              (Args{"-f", "gdigrab", "-framerate", "30", "-draw_mouse", "1", "-i", "desktop"}))
        << bad;
  EXPECT_EQ(capture_input_args_windows("Cam|Cam", 1, true).input_args,
            (Args{"-f", "dshow", "-rtbufsize", "256M", "-vcodec", "mjpeg", "-video_size", "1280x720", "-framerate",
                  "30", "-i", "video=Cam"}));
  // From attempt 3 on no mode is requested and the device's default is taken, however high the
  // count goes.
  for (std::uint32_t attempt : {3u, 4u, 100u})
    EXPECT_EQ(capture_input_args_windows("Cam|Cam", attempt, true).input_args,
              (Args{"-f", "dshow", "-rtbufsize", "256M", "-i", "video=Cam"}));
  // An id without "|" is the device name as a whole. Attempt 2 asks for a larger size but leaves
  // codec and frame rate open.
  EXPECT_EQ(capture_input_args_windows("Cam", 2, true).input_args,
            (Args{"-f", "dshow", "-rtbufsize", "256M", "-video_size", "1920x1080", "-i", "video=Cam"}));
}

TEST(CaptureInputsLinux, X11grabAndV4l2) {
  // Takes the place of the X window lookup and knows a single title.
  const WindowFinder finder = [](std::string_view title) -> std::optional<unsigned long> {
    if (title == "Notes") return 0x1a00007;
    return std::nullopt;
  };
  EXPECT_EQ(capture_input_args_linux("screen:mon:1920,0,1280,1024|Display 2", 0, true, ":5", finder).input_args,
            (Args{"-f", "x11grab", "-framerate", "30", "-draw_mouse", "1", "-video_size", "1280x1024", "-grab_x",
                  "1920", "-grab_y", "0", "-i", ":5"}));
  EXPECT_EQ(capture_input_args_linux("screen:desktop|All displays", 0, false, ":5", finder).input_args,
            (Args{"-f", "x11grab", "-framerate", "30", "-draw_mouse", "0", "-i", ":5"}));
  // The window id is passed in decimal: 0x1a00007 is 27262983.
  EXPECT_EQ(capture_input_args_linux("window:Notes|Notes", 0, true, ":5", finder).input_args,
            (Args{"-f", "x11grab", "-framerate", "30", "-draw_mouse", "1", "-window_id", "27262983", "-i", ":5"}));
  // A window that has closed is reported through missing_source_line, so the caller can tell it
  // from a source that is there.
  const auto gone = capture_input_args_linux("window:Closed|Closed", 0, true, ":5", finder);
  EXPECT_TRUE(gone.missing_source_line.has_value());
  EXPECT_EQ(capture_input_args_linux("/dev/v4l/by-id/usb-cam|Cam", 1, true, ":5", finder).input_args,
            (Args{"-f", "v4l2", "-thread_queue_size", "64", "-input_format", "mjpeg", "-video_size", "1280x720",
                  "-framerate", "30", "-i", "/dev/v4l/by-id/usb-cam"}));
  // The last attempt drops format, size and frame rate but keeps the queue size, which is no
  // demand on the camera.
  EXPECT_EQ(capture_input_args_linux("/dev/video0", 3, true, ":5", finder).input_args,
            (Args{"-f", "v4l2", "-thread_queue_size", "64", "-i", "/dev/video0"}));
}

}  // namespace
}  // namespace vesperine
