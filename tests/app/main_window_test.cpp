// The main window as the real shell draws it (Xvfb, OpenGL) while the operator
// runs a service from the top bar: GO LIVE to a real RTMP receiver, RECORD with
// pause and resume, a break, END LIVE through its confirmation, STOP. Every
// button is clicked by its label through the shell's own input; the pictures of
// the window are checked at each stage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>

#include <stb_image.h>

#include "app/app_support.h"
#include "shell/main_window.h"
#include "ui_outputs/end_live_confirm.h"
#include "shell/top_bar.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "support/live_shell.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

struct Region {
  int x0, y0, x1, y1;
};

// How many pixels of a region have exactly this colour.
int count_colour(const WindowPicture& p, Region r, Rgb c) {
  int n = 0;
  for (int y = std::max(r.y0, 0); y < std::min<int>(r.y1, p.height); ++y) {
    for (int x = std::max(r.x0, 0); x < std::min<int>(r.x1, p.width); ++x) {
      const std::uint8_t* px = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
      n += px[0] == c.r && px[1] == c.g && px[2] == c.b;
    }
  }
  return n;
}

constexpr Region kLiveControls{700, 0, 1600, 62};  // the live controls at the right end of the top bar
constexpr Region kStatusBar{0, 912, 1600, 940};
constexpr Region kCentre{500, 300, 1100, 640};
constexpr Rgb kDeepRed{196, 46, 52}, kRed{229, 72, 77}, kAmber{224, 178, 82};
// A filled 38-point button is thousands of pixels; text in that colour is far fewer.
constexpr int kButtonPixels = 2500;

using test::ShellDriver;
using Driver = ShellDriver;

bool phase_is(const std::shared_ptr<EncoderSession>& s, StreamPhase p) {
  return s && s->status_copy().phase == p;
}

TEST(MainWindow, RunsAServiceFromTheTopBarAgainstARealReceiver) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  const std::string key = "evening-service-key";
  test::LiveShellSetup around(key);
  ASSERT_TRUE(around.ready()) << around.error();
  auto& [pulse, x, dir, receiver] = around;

  std::string live_text_while_live;
  std::string rec_text_paused;
  // Every control is clicked by its label through the shell's own input.
  auto end_live_click = test::click_prefix_step("END LIVE", true);
  end_live_click.picture_after_frames = 3;
  std::vector<Driver::Step> steps = {
      {"first frames", [](App& a) { return a.frame_count >= 5; }, nullptr, true},
      test::click_step("GO LIVE"),
      {"encoder live", [](App& a) { return phase_is(a.live_session, StreamPhase::Live); }, nullptr},
      {"two seconds on air",
       [](App& a) { return seconds_of(stream_elapsed(a.live_session->status_copy(), clock_now())) >= 2.0; },
       [&](App& a, GuiContext&) {
         live_text_while_live = live_button_look(a.live_session->status_copy(), 1, false, clock_seconds()).text;
       },
       true},
      test::click_step("● RECORD"),
      {"recording live", [](App& a) { return phase_is(a.recording_session, StreamPhase::Live); }, nullptr},
      test::click_step("❚❚ PAUSE"),
      {"paused", [](App& a) { return a.recording_session->paused->load(); },
       [&](App& a, GuiContext&) { rec_text_paused = rec_label_text(a.recording_session->status_copy(), clock_seconds()); }},
      test::click_step("▶ RESUME"),
      {"resumed", [](App& a) { return !a.recording_session->paused->load(); }, nullptr},
      test::click_step("☕ START BREAK"),
      {"break shown", [](App& a) { return engine_snapshot(*a.engine).brk.show.visible; }, nullptr, true},
      test::click_prefix_step("END BREAK"),
      {"break over", [](App& a) { return !engine_snapshot(*a.engine).brk.show.visible; }, nullptr},
      // The receiver is checked for pictures: FFmpeg has sent some by now,
      // however long a loaded machine took to start it.
      {"pictures sent", [](App& a) { return seconds_of(a.live_session->status_copy().out_time).value_or(0.0) >= 2.0; },
       nullptr},
      end_live_click,
      {"end live asks first", [](App& a) { return a.confirm_end_open && a.live_session != nullptr; }, nullptr},
      test::click_step("Keep streaming"),
      {"kept streaming", [](App& a) { return !a.confirm_end_open && a.live_session != nullptr; }, nullptr},
      test::click_prefix_step("END LIVE"),
      {"asks again", [](App& a) { return a.confirm_end_open; }, nullptr},
      test::click_step("End live"),
      {"live ended", [](App& a) { return a.live_session == nullptr && !a.confirm_end_open; }, nullptr},
      test::click_step("■ STOP", true),
  };

  Driver::Results results;
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    return std::make_unique<Driver>(test::live_app(gui, around, *ffmpeg, key), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("main_window", results.pictures);
  ASSERT_EQ(results.pictures.size(), 5u);
  const auto& pics = results.pictures;

  // Before: GO LIVE in deep red, no red button, the status bar without a session dot.
  EXPECT_GT(count_colour(pics[0], kLiveControls, kDeepRed), kButtonPixels);
  EXPECT_LT(count_colour(pics[0], kLiveControls, kRed), kButtonPixels);
  // On air: END LIVE with the running time, red; a red dot for the live session in the status bar.
  // How long it took to get there depends on the machine: at least the two seconds waited for.
  std::smatch on_air;
  ASSERT_TRUE(std::regex_match(live_text_while_live, on_air, std::regex("END LIVE  ([0-9]{2}):([0-9]{2})")))
      << live_text_while_live;
  EXPECT_GE(std::stoi(on_air[1]) * 60 + std::stoi(on_air[2]), 2) << live_text_while_live;
  EXPECT_GT(count_colour(pics[1], kLiveControls, kRed), kButtonPixels);
  EXPECT_LT(count_colour(pics[1], kLiveControls, kDeepRed), kButtonPixels);
  EXPECT_GT(count_colour(pics[1], kStatusBar, kRed), 20);
  // Paused recording: its time held.
  EXPECT_TRUE(std::regex_match(rec_text_paused, std::regex("● REC [0-9]{2}:[0-9]{2}"))) << rec_text_paused;
  // During the break: END BREAK in amber.
  EXPECT_GT(count_colour(pics[2], kLiveControls, kAmber), kButtonPixels);
  // The confirmation over the dimmed window, its "End live" button in red.
  EXPECT_GT(count_colour(pics[3], kCentre, kRed), 500);
  // Afterwards: GO LIVE again.
  EXPECT_GT(count_colour(pics[4], kLiveControls, kDeepRed), kButtonPixels);

  // What the receiver got is a real stream with pictures.
  EXPECT_TRUE(receiver.finish(60000));
  const nlohmann::json probe = test::ffprobe_file(dir.path() / "received.flv");
  ASSERT_TRUE(probe.contains("streams")) << probe.dump();
  bool video = false, audio = false;
  for (const auto& s : probe["streams"]) {
    video = video || s.value("codec_type", "") == "video";
    audio = audio || s.value("codec_type", "") == "audio";
  }
  EXPECT_TRUE(video);
  EXPECT_TRUE(audio);
  // And the recording file is in its folder.
  bool recorded = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "recordings")) {
    recorded = recorded || (e.path().extension() == ".mp4" && std::filesystem::file_size(e.path()) > 0);
  }
  EXPECT_TRUE(recorded);
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

// Below 1440 points the bar is compact: no Transition picker, short labels, and
// every control still inside the window.
TEST(MainWindow, NarrowWindowDrawsTheCompactBar) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  const auto out = dir.path() / "compact.png";
  WindowOptions options;
  options.title = "Vesperine: church live & projection";
  options.app_id = "vesperine";
  options.width = 1200;
  options.min_width = 1180;
  bool compact_seen = false;
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    LaunchArgs args = test::fresh_args();
    args.screenshot = out;
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    compact_seen = top_bar_compact(1200.0f - 20.0f);
    return app;
  });
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(compact_seen);
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(out.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 1200);
  WindowPicture picture{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                        std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(px);
  if (const char* keep = std::getenv("VESPERINE_TEST_PICTURES")) {
    write_window_picture(std::filesystem::path(keep) / "compact.png", picture);
  }
  // GO LIVE, without its minimum width now, right of the middle of the bar.
  EXPECT_GT(count_colour(picture, {600, 0, 1200, 62}, kDeepRed), 1500);
  // The rightmost control (Stream setup) ends inside the window: its fill stops before the edge.
  EXPECT_EQ(count_colour(picture, {1190, 0, 1200, 62}, palette::chip_fill), 0);
  EXPECT_GT(count_colour(picture, {1050, 0, 1190, 62}, palette::chip_fill), 200);
}

}  // namespace
}  // namespace vesperine
