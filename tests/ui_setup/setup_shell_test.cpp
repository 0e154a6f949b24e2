// Stream setup in the real shell (Xvfb, OpenGL): destinations made with the
// service buttons, connection checks against 127.0.0.1, a destination typed
// into the window and streamed to a real RTMP receiver, the picture size, a
// Bible file, and a picture of each page. Everything is clicked and typed by label.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <set>

#include "app/app_support.h"
#include "engine/operations.h"
#include "model/saved.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "support/live_shell.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"
#include "ui_setup/quality_page.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {
namespace {

using test::ShellDriver;
using Step = ShellDriver::Step;
namespace fs = std::filesystem;

Step wait_for(std::string name, std::function<bool(App&)> ready, bool picture = false) {
  Step s{std::move(name), std::move(ready), nullptr, picture};
  s.picture_after_frames = 3;
  return s;
}

// Clicks the field, deletes what it holds, types the text and presses Enter.
Step replace_text_step(std::string field, std::string text) {
  return {"replace " + field,
          [field](App&) { return ShellDriver::probe().find(field) != nullptr; },
          [field, text](App&, GuiContext& gui) {
            gui.queue_test_input(click_frames(ShellDriver::probe().find(field)->centre()));
            std::vector<TestInput> frames;
            for (int i = 0; i < 48; ++i) {
              TestInput press;
              press.keys = {ImGuiKey_Backspace};  // one editing key per frame: End would hide it
              frames.push_back(press);
              frames.push_back(TestInput{});
            }
            gui.queue_test_input(frames);
            gui.queue_test_input(typing_frames(text, true));
          }};
}

// Clicks the field (its middle, past a short text's end) and pastes the text there
// with Ctrl+V through the window system's clipboard, as an operator pastes an address.
Step paste_step(std::string field, std::string text) {
  return {"paste into " + field,
          [field](App&) { return ShellDriver::probe().find(field) != nullptr; },
          [field, text](App&, GuiContext& gui) {
            ImGui::SetClipboardText(text.c_str());
            gui.queue_test_input(click_frames(ShellDriver::probe().find(field)->centre()));
            TestInput paste;
            paste.keys = {ImGuiKey_V};
            paste.ctrl = true;
            gui.queue_test_input({paste, TestInput{}});
          }};
}

// The title bar's close button of Stream setup.
Step close_setup_step() {
  return {"close Stream setup", [](App& a) { return a.setup_open && ImGui::FindWindowByName("Stream setup"); },
          [](App&, GuiContext& gui) {
            ImGuiWindow* w = ImGui::FindWindowByName("Stream setup");
            const float bar = w->TitleBarHeight();
            gui.queue_test_input(click_frames(ImVec2(w->Pos.x + w->Size.x - bar * 0.5f - 2.0f, w->Pos.y + bar * 0.5f)));
          }};
}

bool phase_is(const std::shared_ptr<EncoderSession>& s, StreamPhase p) { return s && s->status_copy().phase == p; }

std::string vpl(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "PSA 1:" + std::to_string(i) + " Praise the Lord, verse " + std::to_string(i) + "\n";
  return text;
}

TEST(SetupShell, SetsUpAndStreamsThroughTheWindowOnly) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg("");
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  const std::string key = "sunday-secret-key-4821";
  test::LiveShellSetup around(key);
  ASSERT_TRUE(around.ready()) << around.error();
  auto& [pulse, x, dir, receiver] = around;
  LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const HeldLoopbackPort refusing;  // held to the end: nobody else may answer there
  ASSERT_TRUE(refusing.valid());
  const std::uint16_t closed_port = refusing.port();
  const std::string open_server = "rtmp://127.0.0.1:" + std::to_string(listener.port()) + "/live";
  const std::string closed_server = "rtmp://127.0.0.1:" + std::to_string(closed_port) + "/live";
  const fs::path bible = dir.path() / "psalms.txt";
  test::write_file(bible, vpl(100));

  std::vector<std::string> names;
  std::set<std::string> toasts_seen, statuses_seen;
  CanvasSize canvas_1080;
  std::uint32_t bitrate_1080 = 0;
  std::string reached, refused;
  bool refused_while_live = false;
  auto note = [&](App& a) {
    for (const Toast& t : a.toasts) toasts_seen.insert(t.text);
    statuses_seen.insert(a.bible_file_status);
    if (a.frame.live_status) {
      for (const std::string& line : a.frame.live_status->log) statuses_seen.insert(line);
    }
  };
  auto size_is = [&](std::size_t n) { return [n, &note](App& a) { note(a); return a.settings.destinations.size() == n; }; };

  std::vector<Step> steps = {
      wait_for("first frames", [](App& a) { return a.frame_count >= 3; }),
      test::click_step("Stream setup"),
      test::click_step("YouTube"), wait_for("one", size_is(1)),
      test::click_step("YouTube"), wait_for("two", size_is(2)),
      test::click_step("YouTube"),
      wait_for("three YouTube cards", [&](App& a) {
        if (a.settings.destinations.size() != 3) return false;
        names = destination_names(a.settings.destinations);
        return true;
      }, true),
      test::click_step("Remove"), wait_for("removed one", size_is(2)),
      test::click_step("Remove"), wait_for("removed two", size_is(1)),
      test::click_step("Remove"), wait_for("removed all", size_is(0)),
      test::click_step("Custom (RTMP)"), wait_for("custom", size_is(1)),
      // The whole address pasted after the card's own "rtmp://" is kept once.
      paste_step("Server 1", open_server),
      wait_for("open server pasted", [&](App& a) { return a.settings.destinations[0].server == open_server; }, true),
      test::click_step("Check connection"),
      wait_for("reached", [&](App& a) {
        auto it = a.check_results.find(0);
        if (it == a.check_results.end()) return false;
        reached = it->second.text;
        return ShellDriver::probe().find("✔ " + reached) != nullptr;
      }, true),
      // A web address is no stream address: the card says so.
      replace_text_step("Server 1", "http://127.0.0.1/live"),
      wait_for("web address refused", [&](App&) {
        // The verdict on the address before it no longer stands beside it.
        return ShellDriver::probe().find("✖ The server address should start with rtmp://, rtmps:// or srt://") != nullptr &&
               ShellDriver::probe().find("✔ " + reached) == nullptr;
      }, true),
      replace_text_step("Server 1", closed_server),
      wait_for("closed server typed", [&](App& a) { return a.settings.destinations[0].server == closed_server; }),
      test::click_step("Check connection"),
      wait_for("refused", [&](App& a) {
        auto it = a.check_results.find(0);
        if (it == a.check_results.end() || it->second.ok) return false;
        refused = it->second.text;
        return ShellDriver::probe().find("✖ " + refused) != nullptr;
      }),
      replace_text_step("Server 1", receiver.server()),
      wait_for("receiver typed", [&](App& a) { return a.settings.destinations[0].server == receiver.server(); }),
      test::type_step("Stream key 1", key, true),
      wait_for("key typed, hidden", [&](App& a) { note(a); return a.settings.destinations[0].key == key; }, true),
      test::click_step("Quality & FFmpeg"),
      test::click_step("1080p (needs fast upload)"),
      wait_for("1080p", [&](App& a) {
        if (a.settings.quality != Quality::Hd1080) return false;
        canvas_1080 = engine_snapshot(*a.engine).canvas;
        bitrate_1080 = a.settings.bitrate_kbps;
        return true;
      }, true),
      test::click_step("Sound & screens"),
      wait_for("sound page", [](App& a) { return a.setup_page == SetupPage::Sound; }, true),
      test::click_step("Church & Bible"),
      test::click_step("Add a Bible file (VPL .txt)…"),
      wait_for("bible added", [&](App& a) {
        note(a);
        return !a.bible_file_status.empty() && ShellDriver::probe().find("PSALMS · psalms (100 verses)") != nullptr;
      }, true),
      close_setup_step(),
      wait_for("closed", [](App& a) { return !a.setup_open; }),
      test::click_step("GO LIVE"),
      wait_for("on air two seconds", [&](App& a) {
        note(a);
        // Two seconds of pictures gone out, not of the clock: a busy machine starts its encoder slowly.
        return phase_is(a.live_session, StreamPhase::Live) &&
               seconds_of(a.live_session->status_copy().out_time).value_or(0.0) >= 2.0;
      }),
      test::click_step("Stream setup"),
      test::click_step("Quality & FFmpeg"),
      test::click_step("720p (good for most church internet)"),
      wait_for("size refused while live", [&](App& a) {
        note(a);
        refused_while_live = a.settings.quality == Quality::Hd1080 &&
                             std::any_of(a.toasts.begin(), a.toasts.end(), [](const Toast& t) {
                               return t.error && t.text == kSizeRefusedText;
                             });
        return refused_while_live;
      }, true),
      close_setup_step(),
      wait_for("closed again", [](App& a) { return !a.setup_open; }),
      test::click_prefix_step("END LIVE"),
      wait_for("asks", [](App& a) { return a.confirm_end_open; }),
      test::click_step("End live"),
      wait_for("ended", [&](App& a) { note(a); return a.live_session == nullptr; }),
  };

  ShellDriver::Results results;
  testing::internal::CaptureStderr();
  const std::string failure = run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
    AppEnv env = test::quiet_env(dir.path());
    env.find_ffmpeg = [&](std::string_view) { return ffmpeg; };
    env.start_sound = true;
    env.file_dialog = [&](const FileDialogRequest&) { return FileDialogAnswer{{bible.string()}, ""}; };
    auto app = std::make_unique<App>(gui, LaunchArgs{}, env);  // not fresh: the window's close saves
    app->settings.record_dir = (dir.path() / "recordings").string();
    app->settings.record_with_live = false;
    return std::make_unique<ShellDriver>(std::move(app), steps, results, 90.0);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("setup_window", results.pictures);

  EXPECT_EQ(names, (std::vector<std::string>{"YouTube", "YouTube 2", "YouTube 3"}));
  EXPECT_TRUE(reached.starts_with("Reached 127.0.0.1 in ")) << reached;
  EXPECT_EQ(refused, "Could not reach 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused");
  EXPECT_EQ(canvas_1080, (CanvasSize{1920, 1080}));
  EXPECT_EQ(bitrate_1080, 6000u);
  EXPECT_TRUE(refused_while_live);

  // The receiver got a real stream with pictures.
  EXPECT_TRUE(receiver.finish(60000));
  const nlohmann::json probe = test::ffprobe_file(dir.path() / "received.flv");
  ASSERT_TRUE(probe.contains("streams")) << probe.dump();
  bool video = false;
  for (const auto& s : probe["streams"]) video = video || s.value("codec_type", "") == "video";
  EXPECT_TRUE(video);

  // The saved file holds the destination, readable by its owner only.
  const fs::path saved = SavedFile(test::temp_folders(dir.path())).file_path();
  const std::string saved_text = test::read_file(saved);
  EXPECT_NE(saved_text.find(receiver.server()), std::string::npos);
  EXPECT_NE(saved_text.find(key), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The Bible file: its status, its copy in the data folder.
  EXPECT_TRUE(statuses_seen.contains("Added PSALMS with 100 verses"));
  EXPECT_EQ(test::read_file(SavedFile(test::temp_folders(dir.path())).dir() / "bibles" / "psalms.txt"), vpl(100));

  // The key never shows in a toast, a status line, the encoder messages or standard error.
  for (const std::string& t : toasts_seen) EXPECT_EQ(t.find(key), std::string::npos) << t;
  for (const std::string& t : statuses_seen) EXPECT_EQ(t.find(key), std::string::npos) << t;
  EXPECT_EQ(err.find(key), std::string::npos);
  EXPECT_GE(results.pictures.size(), 6u);
}

}  // namespace
}  // namespace vesperine
