// The stream monitor in the real shell (GLFW, OpenGL, Dear ImGui on Xvfb) against
// a real RTMP receiver on 127.0.0.1: the operator goes live from the monitor's
// right-click menu, and ends live from it through the confirmation: a click
// beside the dialog keeps the stream, "End live" stops it, the receiver sees the
// stream end, and the monitor says so (its red outline goes, its menu offers
// "Go live" again, the toast tells). Every control is clicked by its label.
#include <gtest/gtest.h>

#include "app/app_support.h"
#include "app/widgets/palette.h"
#include "platform/clock.h"
#include "support/live_shell.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using test::ShellDriver;

const ProbedItem* stream_monitor() { return ShellDriver::probe().find("stream monitor"); }

bool phase_is(const std::shared_ptr<EncoderSession>& s, StreamPhase p) { return s && s->status_copy().phase == p; }

ShellDriver::Step right_click_stream_monitor() {
  return {"right-click the stream monitor", [](App&) { return stream_monitor() != nullptr; },
          [](App&, GuiContext& gui) { gui.queue_test_input(click_frames(stream_monitor()->centre(), true)); }};
}

// Pixels of exactly this colour in the 6-pixel ring around a rectangle's edge.
int ring_pixels(const WindowPicture& p, ImVec2 min, ImVec2 max, Rgb c) {
  int n = 0;
  const int x0 = static_cast<int>(min.x) - 3, y0 = static_cast<int>(min.y) - 3;
  const int x1 = static_cast<int>(max.x) + 3, y1 = static_cast<int>(max.y) + 3;
  for (int y = std::max(y0, 0); y < std::min<int>(y1, static_cast<int>(p.height)); ++y) {
    for (int x = std::max(x0, 0); x < std::min<int>(x1, static_cast<int>(p.width)); ++x) {
      const bool inside = x >= x0 + 6 && x < x1 - 6 && y >= y0 + 6 && y < y1 - 6;
      if (inside) continue;
      const std::uint8_t* px = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
      n += px[0] == c.r && px[1] == c.g && px[2] == c.b;
    }
  }
  return n;
}

TEST(OutputMonitorShell, EndsLiveFromTheStreamMonitorAgainstARealReceiver) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  const std::string key = "monitor-service-key";
  test::LiveShellSetup around(key);
  ASSERT_TRUE(around.ready()) << around.error();
  auto& [pulse, x, dir, receiver] = around;

  ImVec2 monitor_min, monitor_max;
  std::vector<std::string> toasts_after;
  std::string menu_after;
  std::vector<ShellDriver::Step> steps = {
      {"first frames", [](App& a) { return a.frame_count >= 5 && stream_monitor() != nullptr; },
       [&](App&, GuiContext&) {
         monitor_min = stream_monitor()->min;
         monitor_max = stream_monitor()->max;
       },
       true},
      right_click_stream_monitor(),
      test::click_step("Go live"),
      {"on air", [](App& a) { return phase_is(a.live_session, StreamPhase::Live); }, nullptr},
      // Two seconds that FFmpeg has sent, not two on the clock: a loaded
      // machine's FFmpeg may still be starting then, with nothing sent yet.
      {"two seconds sent",
       [](App& a) { return seconds_of(a.live_session->status_copy().out_time).value_or(0.0) >= 2.0; }, nullptr,
       true},
      right_click_stream_monitor(),
      test::click_step("End live stream\u2026"),
      {"end live asks first", [](App& a) { return a.confirm_end_open && a.live_session != nullptr; },
       [](App&, GuiContext& gui) { gui.queue_test_input(click_frames(ImVec2(40.0f, 880.0f))); }},
      {"a click beside the dialog kept the stream",
       [](App& a) { return !a.confirm_end_open && phase_is(a.live_session, StreamPhase::Live); }, nullptr},
      right_click_stream_monitor(),
      test::click_step("End live stream\u2026"),
      {"asks again", [](App& a) { return a.confirm_end_open; }, nullptr},
      test::click_step("End live"),
      {"live ended", [](App& a) { return a.live_session == nullptr && !a.confirm_end_open; },
       [&](App& a, GuiContext&) { toasts_after = test::toast_texts(a); }, true},
      right_click_stream_monitor(),
      {"the menu offers to go live again", [](App&) { return ShellDriver::probe().find("Go live") != nullptr; },
       [&](App&, GuiContext&) { menu_after = "Go live"; }},
  };

  ShellDriver::Results results;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    return std::make_unique<ShellDriver>(test::live_app(gui, around, *ffmpeg, key), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("stream_monitor_live", results.pictures);

  // The receiver saw the publisher go (it ends by itself) after real pictures.
  EXPECT_TRUE(receiver.finish(60000));
  const nlohmann::json probe = test::ffprobe_file(receiver.output());
  ASSERT_TRUE(probe.contains("streams")) << probe.dump();
  bool video = false;
  for (const auto& s : probe["streams"]) video = video || s.value("codec_type", "") == "video";
  EXPECT_TRUE(video);

  // The monitor says so: red outline only while live, the toast, "Go live" again.
  ASSERT_EQ(results.pictures.size(), 3u);
  const int before = ring_pixels(results.pictures[0], monitor_min, monitor_max, palette::red);
  const int live = ring_pixels(results.pictures[1], monitor_min, monitor_max, palette::red);
  const int after = ring_pixels(results.pictures[2], monitor_min, monitor_max, palette::red);
  const int edge = static_cast<int>(2.0f * (monitor_max.x - monitor_min.x + monitor_max.y - monitor_min.y));
  EXPECT_GT(live, edge / 2) << live << " red pixels around the monitor";
  EXPECT_LT(before, edge / 10);
  EXPECT_LT(after, edge / 10);
  EXPECT_NE(std::find(toasts_after.begin(), toasts_after.end(), "The live stream has ended"), toasts_after.end());
  EXPECT_EQ(menu_after, "Go live");
}

}  // namespace
}  // namespace vesperine
