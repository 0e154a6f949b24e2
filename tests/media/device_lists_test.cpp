/*
 * Feeds sample text to the parsers behind the source lists: FFmpeg's DirectShow listing, the
 * display list and the window list. Parsed cameras go on to become choices whose id joins what to
 * open and the label with "|", and the tests check both stages. All input is literal text, so
 * nothing here depends on the machine's own devices.
 */
#include "media/device_lists.h"

#include <gtest/gtest.h>

namespace vesperine {
namespace {

// Reduces a list to its ids, so one comparison covers their content, order and number.
std::vector<std::string> ids(const std::vector<SourceChoice>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

TEST(DshowDeviceList, NewerFormKeepsVideoKindsWithAlternativeNames) {
  const std::string text =
      "[dshow @ 000001] \"HD Webcam\" (video)\r\n"
      "[dshow @ 000001]   Alternative name \"@device_pnp_\\\\?\\usb#vid_1\"\r\n"
      "[dshow @ 000001] \"Microphone (Realtek)\" (audio)\r\n"
      "[dshow @ 000001]   Alternative name \"@device_cm_{33D9}\\wave_{1}\"\r\n"
      "[dshow @ 000001] \"OBS Virtual Camera\" (none)\r\n"
      "[dshow @ 000001] \"Capture Card\" (audio, video)\r\n"
      "dummy: Immediate exit requested\r\n";
  const auto cams = parse_dshow_devices(text);
  // The kind in brackets decides: audio alone and none are dropped, while "audio, video" counts as
  // a camera. An alternative name belongs to the device line just above it, so the microphone's
  // must not land on the webcam.
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[0].name, "HD Webcam");
  EXPECT_EQ(cams[0].alternative_name, "@device_pnp_\\\\?\\usb#vid_1");
  EXPECT_EQ(cams[1].name, "Capture Card");
  EXPECT_FALSE(cams[1].alternative_name);
}

TEST(DshowDeviceList, OlderFormUsesSectionHeaders) {
  const std::string text =
      "[dshow @ 0x1] DirectShow video devices (some may be both video and audio devices)\n"
      "[dshow @ 0x1]  \"Cam A\"\n"
      "[dshow @ 0x1]     Alternative name \"alt-a\"\n"
      "[dshow @ 0x1] DirectShow audio devices\n"
      "[dshow @ 0x1]  \"Mic\"\n"
      "[dshow @ 0x1]     Alternative name \"alt-mic\"\n";
  // Here the device lines carry no kind; the last section header tells whether a name is a camera.
  const auto cams = parse_dshow_devices(text);
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].name, "Cam A");
  EXPECT_EQ(cams[0].alternative_name, "alt-a");  // the audio device's alternative did not replace it
}

TEST(DshowDeviceList, KeysAndLabelsForSharedNames) {
  // A unique name is its own key, even when an alternative exists (Solo). Shared names use the
  // alternative as key, and where there is none the ids differ only by the numbered label. Numbers
  // count per name: the USB Cameras at places one and three become (1) and (2).
  const std::vector<ListedCamera> cams = {
      {"USB Camera", "alt1"}, {"Solo", "alt-solo"}, {"USB Camera", "alt2"}, {"Twin", {}}, {"Twin", {}}};
  EXPECT_EQ(ids(source_choices_from_cameras(cams)),
            (std::vector<std::string>{"alt1|USB Camera (1)", "Solo|Solo", "alt2|USB Camera (2)", "Twin|Twin (1)",
                                       "Twin|Twin (2)", "screen:desktop|Whole desktop"}));
  const auto none = source_choices_from_cameras({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (SourceChoice{"screen:desktop|Whole desktop", "Whole desktop", 1}));
}

TEST(DshowDeviceList, InvalidUtf8DoesNotStopTheListing) {
  const auto cams = parse_dshow_devices("[dshow] \"Cam\xff\" (video)\n[dshow] \"Next\" (video)\n");
  ASSERT_EQ(cams.size(), 2u);
  // The stray byte becomes U+FFFD, three bytes in UTF-8, and the line after it is still read.
  EXPECT_EQ(cams[0].name, "Cam\xef\xbf\xbd");
}

TEST(DisplayList, ParsesNamesRectanglesAndFallback) {
  const auto list = parse_display_list("0,0,1920,1080,True\r\n-1280,0,1280,720,False\r\n");
  ASSERT_EQ(list.size(), 2u);
  // Each line is x, y, width, height and whether the display is the main one; the name is made
  // from the size and that flag.
  EXPECT_EQ(list[0].name, "Display 1 (1920x1080, main)");
  EXPECT_EQ(list[0].rect, (DisplayRect{0, 0, 1920, 1080}));
  EXPECT_EQ(list[1].name, "Display 2 (1280x720)");
  EXPECT_EQ(list[1].rect->x, -1280);

  // A leading line that is not a display still counts in the numbering.
  const auto shifted = parse_display_list("WARNING: something\n0,0,800,600.5,False\n");
  ASSERT_EQ(shifted.size(), 1u);
  // The size is shown as it was written, fraction included.
  EXPECT_EQ(shifted[0].name, "Display 2 (800x600.5)");

  // With no readable line at all, three displays without a rectangle are offered, so the list is
  // not empty.
  for (const char* empty : {"", "garbage\n1,2,x,4,True\n"}) {
    const auto fallback = parse_display_list(empty);
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_EQ(fallback[2], (DisplayInfo{"Display 3", std::nullopt}));
  }
}

TEST(CaptureChoices, DisplaysThenWindows) {
  const auto choices = parse_capture_choices("0,0,1920,1080,True\n-1280,0,1280,1024,False\n",
                                             "Code\tmain.cpp - Editor\nVesperine\tOutput\nVESPERINE-bin\tX\n"
                                             "notes\t  \nno tab here\nfirefox\t Church site \n");
  // All displays together, two monitors and two windows. Left out are the program's own windows,
  // matched by the start of the process name in any letter case, a title of only spaces, and a
  // line without a tab.
  ASSERT_EQ(choices.size(), 5u);
  EXPECT_EQ(choices[0], (CaptureChoice{"screen:desktop|All displays", "All displays", "Every monitor together", 0}));
  EXPECT_EQ(choices[1],
            (CaptureChoice{"screen:mon:0,0,1920,1080|Display 1 (main)", "Display 1 (main)", "1920\u00d71080", 0}));
  EXPECT_EQ(choices[2].id, "screen:mon:-1280,0,1280,1024|Display 2");
  EXPECT_EQ(choices[3], (CaptureChoice{"window:main.cpp - Editor|main.cpp - Editor", "main.cpp - Editor",
                                       "Window of Code", 1}));
  EXPECT_EQ(choices[4].label, "Church site");
  EXPECT_EQ(parse_capture_choices("", "").size(), 1u);
}

TEST(OutputLines, SplitAndLossyDecode) {
  // Empty lines are kept and a last line without a line break counts. The results are views into
  // the input, so the text must outlive them.
  EXPECT_EQ(split_output_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  // A cut-off sequence (e2 82) gives one replacement character, while c0 and af, neither of which
  // can start a character, give one each.
  EXPECT_EQ(to_valid_utf8("ok \xe2\x82\xac \xe2\x82 \xc0\xaf"), "ok \xe2\x82\xac \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace vesperine
