/*
 * Checks how video nodes become cameras and then the choices offered to the user. The V4L2 tests
 * build class, dev and by-id folders in a temporary place and answer the capability query
 * themselves, so they need no camera. The remaining tests start the real /usr/bin/ffmpeg and fail
 * where it is not installed.
 */
#include "platform/capture_devices.h"

#include <gtest/gtest.h>

#include "media/system_devices.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

TEST(V4l2CameraList, CaptureNodesWithStableIdsAndOrdinals) {
  test::TempDir dir;
  const fs::path sys = dir.path() / "class", dev = dir.path() / "dev", by_id = dir.path() / "by-id";
  fs::create_directories(by_id);
  fs::create_directories(dev);
  const fs::path iface = dir.path() / "devices/usb1/1-3/1-3:1.0";
  fs::create_directories(iface);
  // The nodes are created out of order, and video10 would sort before video2 as text; the result
  // must follow the numbers. Only video0 gets a device link below, so only it has a USB port.
  for (const char* node : {"video10", "video2", "video0", "video1"}) {
    fs::create_directories(sys / node);
    test::write_file(dev / node, "");
  }
  fs::create_directory_symlink(iface, sys / "video0" / "device");
  fs::create_symlink(dev / "video0", by_id / "usb-Maker_Cam_1-video-index0");
  // video1 is the metadata node of the same camera: no capture capability.
  const V4l2Query query = [](const fs::path& p) -> std::optional<std::string> {
    const auto node = p.filename().string();
    // No value means the node cannot capture, which leaves three cameras out of four nodes.
    if (node == "video1") return std::nullopt;
    if (node == "video10") return std::string("Cap|Card");
    return std::string("Cam");
  };
  const auto cams = list_v4l2_cameras({sys, dev, by_id}, query);
  ASSERT_EQ(cams.size(), 3u);
  // The by-id link is preferred because a /dev/videoN number can change between plug-ins; a node
  // without such a link keeps its /dev path.
  EXPECT_EQ(cams[0].device_path, (by_id / "usb-Maker_Cam_1-video-index0").string());
  EXPECT_EQ(cams[0].usb_port, "1-3");
  EXPECT_EQ(cams[1].device_path, (dev / "video2").string());
  EXPECT_FALSE(cams[1].usb_port);
  EXPECT_EQ(cams[2].device_path, (dev / "video10").string());

  const auto choices = source_choices_from_v4l2(cams);
  ASSERT_EQ(choices.size(), 4u);
  // Two cameras share the name Cam, so their labels get ordinals in list order.
  EXPECT_EQ(choices[0].label, "Cam (1)");
  EXPECT_EQ(choices[1].label, "Cam (2)");
  // "|" separates path and label in an id, so one inside a camera's name becomes "/".
  EXPECT_EQ(choices[2].id, (dev / "video10").string() + "|Cap/Card");
  EXPECT_EQ(choices[3], (SourceChoice{"screen:desktop|Whole desktop", "Whole desktop", 1}));
}

TEST(V4l2CameraList, NoCamerasStillOffersTheDesktop) {
  test::TempDir dir;
  const auto choices = source_choices_from_v4l2(list_v4l2_cameras({dir.path() / "none", dir.path(), dir.path()}));
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].kind, 1);
}

TEST(DshowCameraList, RealFfmpegRunsAndAMissingOneGivesNothing) {
  // This FFmpeg has no DirectShow: it runs, lists no camera, and the desktop is still offered.
  const auto listed = list_dshow_capture_devices("/usr/bin/ffmpeg");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "screen:desktop|Whole desktop");
  // An empty list, without even the desktop, tells a failed start from a run that found no camera.
  EXPECT_TRUE(list_dshow_capture_devices("/nonexistent/ffmpeg").empty());
}

TEST(CameraListJob, SendsOnce) {
  std::vector<std::vector<SourceChoice>> got;
  camera_list_job("/usr/bin/ffmpeg", [&](std::vector<SourceChoice> list) { got.push_back(std::move(list)); });
  // The list is read right after the call, so the job must have called back before it returns.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].back().kind, 1);
}

}  // namespace
}  // namespace vesperine
