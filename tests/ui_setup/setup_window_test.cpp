// The Stream setup window, headless: its pages clicked and typed into by label
// on the fake GUI, with real connection checks against 127.0.0.1, real FFmpeg
// probes of small scripts, and real Bible files in a temporary data folder.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>

#include "app/app_support.h"
#include "engine/operations.h"
#include "platform/file_io.h"
#include "platform/net.h"
#include "ui_setup/church_page.h"
#include "ui_setup/destinations_page.h"
#include "ui_setup/quality_page.h"
#include "ui_setup/sound_page.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

class SetupWindow : public ::testing::Test {
 protected:
  // Not a fresh run: closing the window must write the saved file.
  std::unique_ptr<App> make() {
    AppEnv env = test::quiet_env(dir.path());
    env.file_dialog = [this](const FileDialogRequest& request) {
      asked.push_back(request);
      return FileDialogAnswer{answers, ""};
    };
    auto app = std::make_unique<App>(gui, LaunchArgs{}, env);
    app->setup_open = true;
    gui.frame(*app);
    return app;
  }
  // Frames until the condition holds (jobs answer between frames).
  bool frames_until(App& app, const std::function<bool()>& done, int limit_ms = 15000) {
    return test::eventually([&] {
      gui.frame(app);
      return done();
    }, std::chrono::milliseconds(limit_ms));
  }
  const ProbedItem* find(const std::string& label, std::size_t nth = 0) { return gui.probe.find(label, nth); }
  // Drawn in the last frame, also when scrolled out of the page's view.
  bool drawn(const std::string& label) {
    return std::any_of(gui.probe.items.begin(), gui.probe.items.end(),
                       [&](const ProbedItem& item) { return item.label == label; });
  }

  test::TempDir dir;
  test::FakeGui gui;
  std::vector<std::string> answers;
  std::vector<FileDialogRequest> asked;
};

// ---- Window and chips ----

TEST_F(SetupWindow, OpensOnWhereToStreamAndTheChipsSwitchPages) {
  auto app = make();
  EXPECT_EQ(app->setup_page, SetupPage::Destinations);
  EXPECT_NE(find("No destinations yet"), nullptr);
  EXPECT_TRUE(drawn("0 destinations ready."));
  ASSERT_TRUE(gui.click(*app, "Quality & FFmpeg"));
  EXPECT_EQ(app->setup_page, SetupPage::Quality);
  EXPECT_NE(find("720p (good for most church internet)"), nullptr);
  ASSERT_TRUE(gui.click(*app, "Church & Bible"));
  EXPECT_NE(find("WEB · World English Bible (" + std::to_string(app->bibles[0].verses.size()) + " verses)"), nullptr);
  // The sound page asks for the device lists once while they are empty.
  ASSERT_TRUE(gui.click(*app, "Sound & screens"));
  ASSERT_TRUE(gui.click(*app, "Sound & screens"));
  EXPECT_LE(app->jobs.pending(), 1u);
  EXPECT_EQ(app->setup_page, SetupPage::Sound);
}

// Closing writes the settings at once, readable by the owner only; Esc does the same.
TEST_F(SetupWindow, ClosingSavesAtOnceOwnerOnly) {
  auto app = make();
  ASSERT_TRUE(gui.click(*app, "YouTube"));
  ASSERT_TRUE(gui.type_into(*app, "Stream key 1", "close-me-key", true));
  const fs::path saved = app->saved_file.file_path();
  fs::remove(saved);
  ImGuiWindow* window = ImGui::FindWindowByName("Stream setup");
  ASSERT_NE(window, nullptr);
  // The title bar's close button at its right end.
  const float bar = window->TitleBarHeight();
  gui.queue_test_input(click_frames(ImVec2(window->Pos.x + window->Size.x - bar * 0.5f - 2.0f, window->Pos.y + bar * 0.5f)));
  gui.run_input(*app);
  EXPECT_FALSE(app->setup_open);
  // Written by a job: the frames go on meanwhile.
  ASSERT_TRUE(frames_until(*app, [&] { return fs::exists(saved); }, 60000));
  EXPECT_NE(test::read_file(saved).find("close-me-key"), std::string::npos);
  EXPECT_TRUE(file_is_private(saved));

  fs::remove(saved);
  app->setup_open = true;
  gui.frame(*app);
  gui.keys.escape = true;
  gui.frame(*app);
  EXPECT_FALSE(app->setup_open);
  EXPECT_TRUE(frames_until(*app, [&] { return fs::exists(saved); }, 60000));
}

// ---- Where to stream ----

TEST_F(SetupWindow, PresetButtonsNameDestinationsAndTheSummaryFollows) {
  auto app = make();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(gui.click(*app, "YouTube"));
  ASSERT_EQ(app->settings.destinations.size(), 3u);
  EXPECT_EQ(app->settings.destinations[0].name, "YouTube");
  EXPECT_EQ(app->settings.destinations[1].name, "YouTube 2");
  EXPECT_EQ(app->settings.destinations[2].name, "YouTube 3");
  // YouTube's fixed address is read-only until "Change".
  EXPECT_EQ(find("Server 1"), nullptr);
  ASSERT_TRUE(gui.click(*app, "Change"));
  EXPECT_EQ(app->settings.destinations[0].server, std::string(destination_preset("youtube").server) + " ");
  EXPECT_NE(find("Server 1"), nullptr);
  EXPECT_TRUE(drawn("0 destinations ready."));
  ASSERT_TRUE(gui.type_into(*app, "Stream key 1", "k1", true));
  ASSERT_TRUE(gui.type_into(*app, "Stream key 2", "k2", true));
  EXPECT_TRUE(drawn("2 destinations ready. Your internet upload should be at least 12.5 Mbps for this."));
  EXPECT_FALSE(drawn(kRestreamTip));
  app->settings.destinations[2].key = "k3";  // the third card is below the page's view
  gui.frame(*app);
  EXPECT_TRUE(drawn("3 destinations ready. Your internet upload should be at least 18.7 Mbps for this."));
  EXPECT_TRUE(drawn(kRestreamTip));
  // Switching one off takes it out of the count.
  ASSERT_TRUE(gui.click(*app, "Enabled 2"));
  EXPECT_FALSE(app->settings.destinations[1].enabled);
  EXPECT_TRUE(drawn("2 destinations ready. Your internet upload should be at least 12.5 Mbps for this."));
  // Names are edited in place.
  ASSERT_TRUE(gui.type_into(*app, "Name 2", " Sunday", true));
  EXPECT_EQ(app->settings.destinations[1].name, "YouTube 2 Sunday");
}

// A whole address pasted at the end of a new Custom card's "rtmp://" is kept once:
// in the field still being edited, in the settings and in the saved file; the card
// is ready, and a server that is no address says why and is not counted.
TEST_F(SetupWindow, AWholeAddressPastedAfterTheSchemeIsKeptOnce) {
  auto app = make();
  const fs::path saved = app->saved_file.file_path();
  ASSERT_TRUE(gui.click(*app, "Custom (RTMP)"));
  ASSERT_EQ(app->settings.destinations.at(0).server, "rtmp://");
  ASSERT_TRUE(gui.type_into(*app, "Stream key 1", "k1", true));
  EXPECT_FALSE(drawn("✖ The server address is missing a host name"));  // a new card's "rtmp://" waits for its address
  ASSERT_TRUE(gui.click(*app, "Server 1"));
  ImGui::SetClipboardText("rtmp://127.0.0.1:1935/live");
  TestInput paste;
  paste.keys = {ImGuiKey_V};
  paste.ctrl = true;
  gui.queue_test_input({paste, TestInput{}});
  gui.run_input(*app);
  EXPECT_EQ(app->settings.destinations[0].server, "rtmp://127.0.0.1:1935/live");
  // The field has the keyboard still and holds the kept text, so typing goes on after it.
  const ImGuiInputTextState* field = ImGui::GetInputTextState(ImGui::GetActiveID());
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->TextA.Data, "rtmp://127.0.0.1:1935/live");
  gui.queue_test_input(typing_frames("2", true));
  gui.run_input(*app);
  EXPECT_EQ(app->settings.destinations[0].server, "rtmp://127.0.0.1:1935/live2");
  EXPECT_TRUE(drawn("1 destination ready. Your internet upload should be at least 6.2 Mbps for this."));

  // Typed over with a second scheme and no address after it: not ready, and the card says why.
  app->settings.destinations[0].server = "rtmp://rtmp://";
  gui.frame(*app);
  EXPECT_TRUE(drawn("✖ The server address starts with rtmp:// twice: keep only one"));
  EXPECT_TRUE(drawn("0 destinations ready."));
  // A text typed after it goes through the same rule. Frames first, so this click
  // is not the second of a double click (which selects the whole field).
  app->settings.destinations[0].server = "rtmp://rtmp://127.0.0.1:1935/live";
  for (int i = 0; i < 30; ++i) gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "Server 1"));
  gui.queue_test_input(typing_frames("2", true));
  gui.run_input(*app);
  EXPECT_EQ(app->settings.destinations[0].server, "rtmp://127.0.0.1:1935/live2");
  fs::remove(saved);
  gui.keys.escape = true;  // closing the window saves
  gui.frame(*app);
  ASSERT_FALSE(app->setup_open);
  ASSERT_TRUE(frames_until(*app, [&] { return fs::exists(saved); }, 60000));
  const std::string text = test::read_file(saved);
  EXPECT_NE(text.find("\"rtmp://127.0.0.1:1935/live2\""), std::string::npos) << text;
  EXPECT_EQ(text.find("rtmp://rtmp://"), std::string::npos) << text;
}

// A second address pasted at the end of the one already there is neither kept
// nor counted ready, and the card says what to mend; so does a key on the address.
TEST_F(SetupWindow, ASecondAddressPastedAtTheEndIsReported) {
  auto app = make();
  ASSERT_TRUE(gui.click(*app, "Custom (RTMP)"));
  app->settings.destinations.at(0).server = "rtmp://old.example/live";
  ASSERT_TRUE(gui.type_into(*app, "Stream key 1", "Secret-9", true));
  ASSERT_TRUE(drawn("1 destination ready. Your internet upload should be at least 6.2 Mbps for this."));
  for (int i = 0; i < 30; ++i) gui.frame(*app);  // not the second click of a double click
  ASSERT_TRUE(gui.click(*app, "Server 1"));
  ImGui::SetClipboardText("rtmp://new.example/live2");
  TestInput end;
  end.keys = {ImGuiKey_End};
  TestInput paste;
  paste.keys = {ImGuiKey_V};
  paste.ctrl = true;
  gui.queue_test_input({end, TestInput{}, paste, TestInput{}});
  gui.run_input(*app);
  gui.queue_test_input(typing_frames("", true));  // Enter leaves the field
  gui.run_input(*app);
  EXPECT_EQ(app->settings.destinations[0].server, "rtmp://old.example/livertmp://new.example/live2");
  EXPECT_TRUE(drawn("✖ The server address holds two addresses: keep only one"));
  EXPECT_TRUE(drawn("0 destinations ready."));

  app->settings.destinations[0].server = "rtmp://new.example/live2/Secret-9";
  gui.frame(*app);
  EXPECT_TRUE(drawn("✖ The server address already ends with the stream key: take it off the address"));
  EXPECT_TRUE(drawn("0 destinations ready."));
}

TEST_F(SetupWindow, OneKeyShownAtATimeAndNoneAfterARemoval) {
  auto app = make();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(gui.click(*app, "Custom (RTMP)"));
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Show", 0));
  EXPECT_EQ(app->shown_key, 0u);
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Show", 0));  // now the second card's button: the first says Hide
  EXPECT_EQ(app->shown_key, 1u);
  EXPECT_NE(gui.probe.find_in("Stream setup", "Hide"), nullptr);
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Hide"));
  EXPECT_EQ(app->shown_key, std::nullopt);
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Show", 1));
  EXPECT_EQ(app->shown_key, 1u);
  // Removing the first card moves the shown card to index 0; no key stays in clear.
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Remove", 0));
  EXPECT_EQ(app->settings.destinations.size(), 1u);
  EXPECT_EQ(app->shown_key, std::nullopt);
  EXPECT_EQ(gui.probe.find_in("Stream setup", "Hide"), nullptr);
  // Reopening the window hides a key shown before it closed.
  ASSERT_TRUE(gui.click_in(*app, "Stream setup", "Show", 0));
  app->setup_open = false;
  gui.frame(*app);
  app->setup_open = true;
  gui.frame(*app);
  EXPECT_EQ(app->shown_key, std::nullopt);
}

TEST_F(SetupWindow, ConnectionCheckVerdicts) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const HeldLoopbackPort dead(HeldLoopbackPort::Kind::TcpAndUdp);  // held to the end: nobody answers there
  ASSERT_TRUE(dead.valid());
  const std::uint16_t closed = dead.port();
  auto app = make();
  app->settings.destinations = {{"custom", "Open", "rtmp://127.0.0.1:" + std::to_string(listener.port()) + "/live", "", true},
                                {"custom", "Closed", "rtmp://127.0.0.1:" + std::to_string(closed) + "/live", "", true},
                                {"custom", "SRT", "srt://127.0.0.1:" + std::to_string(closed), "", true}};
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "Check connection", 0));
  ASSERT_TRUE(gui.click(*app, "Check connection", 1));
  DestinationsAction check_srt;  // the third card is below the page's view
  check_srt.check = {2};
  apply_destinations(*app, check_srt);
  ASSERT_TRUE(frames_until(*app, [&] { return app->check_results.size() == 3; }));
  // Nobody listens on the SRT port, and nothing says it passed: it was not tested.
  EXPECT_FALSE(app->check_results[2].tested);
  EXPECT_FALSE(app->check_results[2].ok);
  gui.frame(*app);
  EXPECT_TRUE(drawn(std::string(kSrtNotChecked)));
  EXPECT_FALSE(drawn("✔ " + std::string(kSrtNotChecked)));
  EXPECT_TRUE(app->check_results[0].ok);
  EXPECT_TRUE(app->check_results[0].text.starts_with("Reached 127.0.0.1 in ")) << app->check_results[0].text;
  EXPECT_FALSE(app->check_results[1].ok);
  EXPECT_EQ(app->check_results[1].text,
            "Could not reach 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
  gui.frame(*app);
  EXPECT_NE(find(verdict_text(app->check_results[0])), nullptr);
  EXPECT_NE(find("✖ Could not reach 127.0.0.1:" + std::to_string(closed) + ": Connection refused"), nullptr);
  // Removing any destination drops every verdict.
  ASSERT_TRUE(gui.click(*app, "Remove", 1));
  EXPECT_TRUE(app->check_results.empty());
}

// A verdict belongs to its card, not to the index the card had when the check started.
TEST_F(SetupWindow, LateVerdictsNeverLandOnAnotherCard) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  auto app = make();
  const std::string open = "rtmp://127.0.0.1:" + std::to_string(listener.port()) + "/live";
  app->settings.destinations = {{"custom", "A", "rtmp://", "", true}, {"custom", "B", open, "", true}};
  gui.frame(*app);
  // Check B (index 1), then remove A before the answer is applied: B's verdict lands on B, now index 0.
  DestinationsAction check_b;
  check_b.check = {1};
  apply_destinations(*app, check_b);
  DestinationsAction remove_a;
  remove_a.remove = 0;
  apply_destinations(*app, remove_a);
  ASSERT_TRUE(frames_until(*app, [&] { return !app->check_results.empty(); }));
  ASSERT_EQ(app->check_results.size(), 1u);
  EXPECT_TRUE(app->check_results.at(0).ok);
  EXPECT_EQ(app->check_results.at(0).index, 0u);

  // Check C (index 1, a bad address), remove C at once: its verdict lands nowhere.
  app->settings.destinations.push_back({"custom", "C", "nonsense", "", true});
  gui.frame(*app);
  app->check_results.clear();
  DestinationsAction check_c;
  check_c.check = {1};
  apply_destinations(*app, check_c);
  DestinationsAction remove_c;
  remove_c.remove = 1;
  apply_destinations(*app, remove_c);
  ASSERT_TRUE(frames_until(*app, [&] { return app->jobs.pending() == 0; }));
  EXPECT_TRUE(app->check_results.empty());
}

TEST_F(SetupWindow, CheckConnectionIgnoresClicksWhileItsCardChecks) {
  auto app = make();
  app->settings.destinations = {{"custom", "A", "rtmp://127.0.0.1:1/live", "", true}};
  gui.frame(*app);
  const std::size_t before = app->jobs.pending();
  DestinationsAction clicks;
  clicks.check = {0, 0, 0};
  apply_destinations(*app, clicks);
  apply_destinations(*app, clicks);
  EXPECT_EQ(app->jobs.pending(), before + 1);
  gui.frame(*app);
  EXPECT_TRUE(find(kCheckingText) != nullptr || !app->check_results.empty());
  ASSERT_TRUE(frames_until(*app, [&] { return !app->check_results.empty(); }));
  // Once it answered, the card can check again.
  apply_destinations(*app, clicks);
  EXPECT_TRUE(app->check_results.empty());
  ASSERT_TRUE(frames_until(*app, [&] { return !app->check_results.empty(); }));
}

// ---- Quality & FFmpeg ----

TEST_F(SetupWindow, PictureSizeSetsBitrateAndCanvasUnlessOnAir) {
  auto app = make();
  app->setup_page = SetupPage::Quality;
  app->settings.bitrate_kbps = 3000;
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "1080p (needs fast upload)"));
  EXPECT_EQ(app->settings.quality, Quality::Hd1080);
  EXPECT_EQ(app->settings.bitrate_kbps, 6000u);
  EXPECT_EQ(engine_snapshot(*app->engine).canvas, (CanvasSize{1920, 1080}));
  ASSERT_TRUE(gui.click(*app, "720p (good for most church internet)"));
  EXPECT_EQ(app->settings.bitrate_kbps, 4000u);
  EXPECT_EQ(engine_snapshot(*app->engine).canvas, (CanvasSize{1280, 720}));
  // A recording alone refuses it too.
  app->recording_session = test::standing_session(StreamPhase::Live);
  ASSERT_TRUE(gui.click(*app, "1080p (needs fast upload)"));
  EXPECT_EQ(app->settings.quality, Quality::Hd720);
  EXPECT_EQ(app->settings.bitrate_kbps, 4000u);
  EXPECT_EQ(engine_snapshot(*app->engine).canvas, (CanvasSize{1280, 720}));
  EXPECT_EQ(test::count_toasts(*app, kSizeRefusedText, true), 1);
  app->recording_session.reset();
}

TEST_F(SetupWindow, RecordingFolderFromTheFolderDialog) {
  auto app = make();
  app->setup_page = SetupPage::Quality;
  gui.frame(*app);
  answers = {(dir.path() / "Sunday recordings").string()};
  ASSERT_TRUE(gui.click(*app, "Change folder…"));
  ASSERT_TRUE(frames_until(*app, [&] { return app->settings.record_dir == answers[0]; }));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, FileDialogKind::Folder);
  answers.clear();  // cancelled: nothing changes
  ASSERT_TRUE(gui.click(*app, "Change folder…"));
  ASSERT_TRUE(frames_until(*app, [&] { return asked.size() == 2 && app->jobs.pending() == 0; }));
  EXPECT_EQ(app->settings.record_dir, (dir.path() / "Sunday recordings").string());
}

fs::path write_script(const fs::path& path, const std::string& body) {
  test::write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The chosen file is probed off the UI thread: frames go on while a program that
// hangs is probed, it is killed at the time-out, and its input is closed.
TEST_F(SetupWindow, ChosenFfmpegFileIsProbedOffTheUiThread) {
#ifdef _WIN32
  GTEST_SKIP() << "the hanging FFmpeg is a shell script; the Windows time-out and kill are the process tests'";
#endif
  auto app = make();
  app->ffmpeg_finder = [](std::string_view configured) -> std::optional<FfmpegInfo> {
    auto probe = probe_ffmpeg(fs::path(configured), 3000);
    if (!probe) return std::nullopt;
    return probe->info;
  };
  app->setup_page = SetupPage::Quality;
  gui.frame(*app);
  const fs::path pid_file = dir.path() / "hang.pid";
  answers = {write_script(dir.path() / "hang", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n").string()};
  ASSERT_TRUE(gui.click(*app, "Choose FFmpeg file…"));
  ASSERT_TRUE(frames_until(*app, [&] { return app->ffmpeg_pending.pending(); }));
  const auto t0 = std::chrono::steady_clock::now();
  gui.frame(*app);
  // The probe takes its whole 3 s time-out; a frame does not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(app->settings.ffmpeg_path, answers[0]);
  ASSERT_TRUE(frames_until(*app, [&] { return !app->ffmpeg_pending.pending(); }));
  EXPECT_FALSE(app->ffmpeg);
  ASSERT_TRUE(fs::exists(pid_file));
  const std::string pid = test::read_file(pid_file).substr(0, test::read_file(pid_file).find('\n'));
  EXPECT_TRUE(test::eventually([&] { return !fs::exists("/proc/" + pid); }, std::chrono::seconds(5)))
      << "the hanging program is still running";
  EXPECT_NE(find("Choose FFmpeg file…"), nullptr);
  EXPECT_EQ(test::count_toasts(*app, "", false) + test::count_toasts(*app, "", true), 0);

  // A program that waits for its input gets none: the probe answers at once.
  answers = {write_script(dir.path() / "reader",
                          "cat > /dev/null\ncase \"$*\" in *-version*) echo 'ffmpeg version reader';; esac\n")
                 .string()};
  ASSERT_TRUE(gui.click(*app, "Choose FFmpeg file…"));
  ASSERT_TRUE(frames_until(*app, [&] { return app->ffmpeg.has_value(); }, 30000));
  EXPECT_EQ(app->ffmpeg->version, "ffmpeg version reader");
  EXPECT_NE(find("✔ Found: " + answers[0]), nullptr);

  // "Look again" reports what the new search found.
  app->settings.ffmpeg_path = (dir.path() / "missing").string();
  ASSERT_TRUE(gui.click(*app, "Look again"));
  ASSERT_TRUE(frames_until(*app, [&] { return test::count_toasts(*app, "Still can't find FFmpeg", true) == 1; }));
  EXPECT_FALSE(app->ffmpeg);
  app->settings.ffmpeg_path = answers[0];
  ASSERT_TRUE(gui.click(*app, "Look again"));
  ASSERT_TRUE(frames_until(*app, [&] { return test::count_toasts(*app, "FFmpeg found", false) == 1; }));
}

// The toast of a live stream that failed sends the operator to "Live encoder
// messages": they are still there once the session is gone, until another
// live stream's take their place.
TEST_F(SetupWindow, LiveEncoderMessagesStayAfterTheLiveStreamIsGone) {
  auto app = make();
  app->setup_page = SetupPage::Quality;
  const std::string refused = "rtmp://127.0.0.1:1/live/\u2022\u2022\u2022\u2022: Connection refused";
  auto failing = test::standing_session(StreamPhase::Starting, "", {"Custom (RTMP)"});
  failing->status->value.log = {"Guessed Channel Layout for Input Stream #1.0 : stereo", refused};
  app->live_session = failing;
  gui.frame(*app);
  EXPECT_TRUE(drawn(refused));
  EXPECT_FALSE(drawn(kLastLiveMessagesText)) << "while it runs they are its own";

  failing->status->value.phase = StreamPhase::Failed;
  failing->status->value.reason = refused;
  gui.frame(*app);
  ASSERT_FALSE(app->live_session);
  EXPECT_EQ(test::count_toasts(*app, "The live stream could not start: the server of Custom (RTMP) refused the "
                                     "connection.", true), 1)
      << testing::PrintToString(test::toast_texts(*app));
  gui.frame(*app);
  EXPECT_TRUE(drawn(refused));
  EXPECT_TRUE(drawn(kLastLiveMessagesText));
  gui.frame(*app);
  EXPECT_TRUE(drawn(refused)) << "they stay";

  // Another live stream: its own messages, then, once it has ended, they stay.
  auto next = test::standing_session(StreamPhase::Live, "", {"Custom (RTMP)"});
  next->status->value.log = {"Input #0, rawvideo, from 'pipe:':"};
  app->live_session = next;
  gui.frame(*app);
  EXPECT_TRUE(drawn("Input #0, rawvideo, from 'pipe:':"));
  EXPECT_FALSE(drawn(refused));
  EXPECT_FALSE(drawn(kLastLiveMessagesText));
  next->status->value.phase = StreamPhase::Ended;
  gui.frame(*app);
  ASSERT_FALSE(app->live_session);
  gui.frame(*app);
  EXPECT_TRUE(drawn("Input #0, rawvideo, from 'pipe:':"));
  EXPECT_FALSE(drawn(refused));
  EXPECT_TRUE(drawn(kLastLiveMessagesText));
}

// Without FFmpeg the page says how to get it on this system, and not how on the other.
TEST_F(SetupWindow, MissingFfmpegShowsThisSystemsInstallHintOnly) {
  auto app = make();
  app->setup_page = SetupPage::Quality;
  gui.frame(*app);
  ASSERT_FALSE(app->ffmpeg);
  EXPECT_TRUE(drawn(ffmpeg_install_hint(kBuiltForWindows)));
  EXPECT_FALSE(drawn(ffmpeg_install_hint(!kBuiltForWindows)));
}

// ---- Church & Bible ----

std::string vpl(int lines, const std::string& word = "Verse") {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "PSA 1:" + std::to_string(i) + " " + word + " " + std::to_string(i) + "\n";
  return text;
}

TEST_F(SetupWindow, AddingABibleFileParsesFirstAndKeepsACopy) {
  auto app = make();
  app->setup_page = SetupPage::Church;
  gui.frame(*app);
  const fs::path file = dir.path() / "psalms.txt";
  test::write_file(file, vpl(100));
  answers = {file.string()};
  ASSERT_TRUE(gui.click(*app, "Add a Bible file (VPL .txt)…"));
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_EQ(app->bible_file_status, "Added PSALMS with 100 verses");
  ASSERT_EQ(asked.back().extensions, std::vector<std::string>{"txt"});
  EXPECT_EQ(asked.back().filter_name, "Verse-per-line Bible");
  const fs::path copy = app->saved_file.dir() / "bibles" / "psalms.txt";
  EXPECT_EQ(test::read_file(copy), vpl(100));
  EXPECT_EQ(app->bibles.back().name, "psalms");
  gui.frame(*app);
  EXPECT_NE(find("PSALMS · psalms (100 verses)"), nullptr);
  EXPECT_NE(find("Added PSALMS with 100 verses"), nullptr);

  // A file of the same name that is not a Bible replaces nothing: list and copy stay.
  const fs::path other = dir.path() / "other" / "psalms.txt";
  fs::create_directories(other.parent_path());
  test::write_file(other, vpl(99, "Other"));
  answers = {other.string()};
  app->bible_file_status.clear();
  ASSERT_TRUE(gui.click(*app, "Add a Bible file (VPL .txt)…"));
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_EQ(app->bible_file_status, "That file doesn't look like a verse-per-line Bible");
  EXPECT_EQ(app->bibles.back().name, "psalms");
  EXPECT_EQ(test::read_file(copy), vpl(100));

  // The same name again, as a Bible: one Bible of that name, at the end, with the new text.
  test::write_file(other, vpl(120, "New"));
  app->bible_file_status.clear();
  ASSERT_TRUE(gui.click(*app, "Add a Bible file (VPL .txt)…"));
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_EQ(app->bible_file_status, "Added PSALMS with 120 verses");
  EXPECT_EQ(std::count_if(app->bibles.begin(), app->bibles.end(), [](const Bible& b) { return b.name == "psalms"; }), 1);
  EXPECT_EQ(test::read_file(copy), vpl(120, "New"));

  // A file named like a built-in Bible never takes it away.
  const fs::path named = dir.path() / "World English Bible.txt";
  test::write_file(named, vpl(100));
  answers = {named.string()};
  app->bible_file_status.clear();
  ASSERT_TRUE(gui.click(*app, "Add a Bible file (VPL .txt)…"));
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_EQ(app->bibles[0].code, "WEB");
  EXPECT_TRUE(app->bibles[0].built_in);

  // Unreadable files say why.
  const fs::path latin1 = dir.path() / "latin1.txt";
  test::write_file(latin1, "GEN 1:1 caf\xe9\n");
  answers = {latin1.string()};
  app->bible_file_status.clear();
  ASSERT_TRUE(gui.click(*app, "Add a Bible file (VPL .txt)…"));
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_EQ(app->bible_file_status, "Couldn't read the file: the file is not UTF-8 text");
}

TEST_F(SetupWindow, ABibleWhoseCopyCannotBeKeptSaysSo) {
  auto app = make();
  // A file where the folder should be: the copy cannot be written.
  fs::create_directories(app->saved_file.dir());
  test::write_file(app->saved_file.dir() / "bibles", "not a folder");
  const fs::path file = dir.path() / "hymns.txt";
  test::write_file(file, vpl(100));
  answers = {file.string()};
  add_bible_file(*app);
  ASSERT_TRUE(frames_until(*app, [&] { return !app->bible_file_status.empty(); }));
  EXPECT_NE(app->bible_file_status.find("Added HYMNS with 100 verses for this session only"), std::string::npos)
      << app->bible_file_status;
  EXPECT_EQ(app->bibles.back().name, "hymns");
}

// ---- Church name ----

TEST_F(SetupWindow, ChurchNameIsTheLogoText) {
  auto app = make();
  app->setup_page = SetupPage::Church;
  app->settings.church_name.clear();
  gui.frame(*app);
  ASSERT_TRUE(gui.type_into(*app, "Church name", "Grace Chapel", false));
  EXPECT_EQ(app->settings.church_name, "Grace Chapel");
  EXPECT_EQ(engine_snapshot(*app->engine).logo.text, "Grace Chapel");
}

// ---- Sound & screens ----

TEST_F(SetupWindow, ProjectorDisplayAndDeviceChoices) {
  auto app = make();
  app->setup_page = SetupPage::Sound;
  app->microphone_names = {"Desk input"};
  app->speaker_names = {"Hall speakers"};
  gui.frame(*app);
  ASSERT_TRUE(gui.click(*app, "mic"));
  ASSERT_TRUE(gui.click(*app, "Desk input"));
  EXPECT_EQ(app->settings.mic_device, "Desk input");
  ASSERT_TRUE(gui.click(*app, "out"));
  ASSERT_TRUE(gui.click(*app, "Hall speakers"));
  EXPECT_EQ(app->settings.output_device, "Hall speakers");
  ASSERT_TRUE(gui.click(*app, "out"));
  ASSERT_TRUE(gui.click(*app, "System default"));
  EXPECT_EQ(app->settings.output_device, "");
  EXPECT_EQ(projector_display_note(2, {"Display 1", "Display 2"}), "Display 2");
  EXPECT_EQ(projector_display_note(0, {"Display 1"}), "Display 1");
  EXPECT_EQ(projector_display_note(3, {"Display 1"}), "not connected now");
}

// ---- Window size ----

// At the smallest main window the whole window, its close button in the title
// bar included, lies inside the main window on every page, and the button closes it.
void expect_fits_the_smallest_main_window(test::FakeGui& gui, App& app) {
  ImGui::GetIO().DisplaySize = ImVec2(1180, 720);
  for (const char* page : {"Where to stream", "Quality & FFmpeg", "Sound & screens", "Church & Bible"}) {
    ASSERT_TRUE(gui.click(app, page));
    gui.frame(app);
    const ImGuiWindow* window = ImGui::FindWindowByName("Stream setup");
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->Pos.x, 0.0f) << page;
    EXPECT_GE(window->Pos.y, 0.0f) << page;
    EXPECT_LE(window->Pos.x + window->Size.x, 1180.0f) << page;
    EXPECT_LE(window->Pos.y + window->Size.y, 720.0f) << page;
  }
  const ImGuiWindow* window = ImGui::FindWindowByName("Stream setup");
  const float bar = window->TitleBarHeight();
  gui.queue_test_input(
      click_frames(ImVec2(window->Pos.x + window->Size.x - bar * 0.5f - 2.0f, window->Pos.y + bar * 0.5f)));
  gui.run_input(app);
  EXPECT_FALSE(app.setup_open);
}

TEST_F(SetupWindow, OpenedInTheSmallestMainWindowItFits) {
  ImGui::GetIO().DisplaySize = ImVec2(1180, 720);
  auto app = make();
  expect_fits_the_smallest_main_window(gui, *app);
}

TEST_F(SetupWindow, OpenedInALargerMainWindowItStillFitsWhenThatShrinks) {
  auto app = make();
  expect_fits_the_smallest_main_window(gui, *app);
}

}  // namespace
}  // namespace vesperine

