/*
 * Runs a table of FFmpeg output lines through friendly_capture_error and compares the text a user
 * would see. Each line comes with the key of its source: "v:" marks a video file, "c:" a capture
 * source, where ids starting with screen: or window: count as screens and the others in the table
 * as cameras. The same FFmpeg words can therefore give different answers, and a line can match
 * several rules, so the order of the rules is part of what is tested.
 */
#include "media/capture_errors.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

// These three messages are written out here, so a change of wording in the program must be
// repeated in this file.
const std::string kBusy =
    "Another app is using this camera (Zoom, Teams, OBS or a browser tab). Close it, then press Try again";
const std::string kNoCapture =
    "This copy of FFmpeg can't capture screens or cameras. Install the full FFmpeg, or choose it in Stream setup";
const std::string kBlocked =
    "Windows blocked the camera: open Settings, Privacy & security, Camera, and allow desktop apps to use it";

// One row: a raw output line, the key of the source it came from, and the answer.
struct Case {
  const char* line;
  const char* key;
  // No value means the line is noise and nothing is shown for it.
  std::optional<std::string> expected;
};

TEST(FriendlyCaptureError, RulesInOrder) {
  // Some rows pin precedence: "Error opening input: No such file" gives the general open failure,
  // not a missing camera. "Video device not found" means a lost screen for gdigrab but stays
  // FFmpeg's own text for a video file. Blank lines include ones made of Unicode spaces. Text that
  // no rule claims is shown trimmed and without its bracketed tags, however many lead it: "[a] [b
  // @ 0x1] Something unusual happened here" loses both.
  const std::vector<Case> cases = {
      {"", "c:Cam", std::nullopt},
      {"   \t ", "c:Cam", std::nullopt},
      {"\xc2\xa0\xe3\x80\x80", "c:Cam", std::nullopt},
      {"objc[123]: Class AVF is implemented in both", "c:Cam", std::nullopt},
      {"x NSKVONotifying_AVCaptureDevice y", "v:00:/a.mp4", std::nullopt},
      {"[dshow @ 0x1] Option falling back to default value", "c:Cam", std::nullopt},
      {"Error opening input file /a.mp4.", "v:00:/a.mp4", kVideoOpenFailed},
      {"Error opening input: No such file", "c:Cam", kCaptureOpenFailed},
      // A video file skips the device rules and shows FFmpeg's own words.
      {"[in#0 @ 0x5] Video device not found anywhere", "v:00:/a.mp4", "Video device not found anywhere"},
      {"[dshow @ 0x1] Could not find video device with name [Cam] among source devices", "c:Cam", kCameraGone},
      {"[gdigrab @ 0x1] Video device not found", "c:screen:desktop|All displays", kScreenGone},
      {"[gdigrab @ 0x1] Invalid device index", "c:window:Notes|Notes", kScreenGone},
      {"/dev/video7: No such file or directory", "c:/dev/video7|Cam", kCameraGone},
      // For a screen, a missing file is not a missing camera: FFmpeg's words.
      {"[x11grab @ 0x1] foo: No such file or directory", "c:screen:desktop", "foo: No such file or directory"},
      {"[dshow @ 0x1] Could not RUN graph (Device Busy)", "c:Cam", kBusy},
      {"[video4linux2 @ 0x2] ioctl(VIDIOC_STREAMON): Device or resource busy", "c:/dev/video0", kBusy},
      {"Unknown input format: 'dshow'", "c:Cam", kNoCapture},
      {"Unrecognized option 'draw_mouse'.", "c:screen:desktop", kNoCapture},
      {"[avfoundation] Failed to create AV capture input device", "c:Cam", kBlocked},
      {"/dev/video0: Permission denied", "c:/dev/video0", kBlocked},
      {"[dshow @ 0000021d]", "c:Cam", std::nullopt},
      {"[dshow @ 0000021d] E_FAIL", "c:Cam", std::nullopt},
      {"[dshow @ 0x1]   Supported pixel formats:", "c:Cam", std::nullopt},
      {"[dshow @ 0x1] Supported modes x", "c:Cam", std::nullopt},
      {"[v4l2] Cannot find a proper format for codec", "c:Cam", std::nullopt},
      {"[dshow @ 0x1] Requested pixel format yuyv422 is not supported", "c:Cam",
       "The device doesn't offer the requested picture format; trying another one"},
      {"[v4l2 @ 0x1] The framerate 30 is not supported by the device", "c:Cam",
       "The device doesn't offer this frame rate; trying another one"},
      {"[a] [b @ 0x1] Something unusual happened here", "c:Cam", "Something unusual happened here"},
      {"  short words  ", "c:Cam", "short words"},
      {"abcdefghijklm", "c:Cam", "abcdefghijklm"},
  };
  for (const auto& c : cases) {
    // The line and key are printed on a mismatch, since the loop goes on and a failure would
    // otherwise not tell which row it was.
    EXPECT_EQ(friendly_capture_error(c.line, c.key), c.expected) << c.line << " / " << c.key;
  }
}

}  // namespace
}  // namespace vesperine
