// The Windows program's go-live path, run under wine by goes_live_under_wine.py:
// the App, headless on the tests' fake GUI, with the real engine, the real mixer
// on the system's sound devices (WASAPI), and the Windows FFmpeg, goes live to the
// RTMP receiver the Linux side started and records alongside, then ends live.
//
// Usage: go_live_driver SERVER KEY RECORD_DIR SECONDS
// Prints "recording: PATH" once the recording is saved, after "live: ended at the
// stop …" when the live FFmpeg had to be ended; exits 0 when every step held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_support.h"
#include "media/ffmpeg_discovery.h"
#include "support/fake_gui.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

bool phase_is(const std::shared_ptr<EncoderSession>& s, StreamPhase p) {
  return s && s->status_copy().phase == p;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "go_live_driver: %s\n", why.c_str());
  return 1;
}

int run(const std::string& server, const std::string& key, const std::string& record_dir, int seconds) {
  const std::optional<FfmpegInfo> ffmpeg = find_ffmpeg(test::ffmpeg_program().string());
  if (!ffmpeg) return fail("no FFmpeg at " + test::ffmpeg_program().string());

  test::TempDir dir;
  test::FakeGui gui;
  AppEnv env = test::quiet_env(dir.path());
  env.find_ffmpeg = [&](std::string_view) { return ffmpeg; };
  env.start_sound = true;
  auto app = std::make_unique<App>(gui, test::fresh_args(), env);
  app->settings.record_dir = record_dir;
  app->settings.destinations = {{"custom", "Test server", server, key, true}};
  app->settings.record_with_live = true;

  // Frames as the shell draws them, until `done` holds.
  auto frames_until = [&](auto done, std::chrono::seconds limit) {
    return test::eventually(
        [&] {
          gui.frame(*app);
          return done();
        },
        limit, 20ms);
  };
  auto finish = [&](int code) {
    app->on_exit();
    frames_until([&] { return app->exit_finished(); }, 120s);
    app.reset();
    return code;
  };

  go_live(*app);
  // The recording starts once its folder is ready, made off the UI thread.
  frames_until([&] { return app->live_session && app->recording_session; }, 60s);
  if (!app->live_session || !app->recording_session) {
    const auto toasts = test::toast_texts(*app);
    return finish(fail("did not go live: " + (toasts.empty() ? std::string("no message") : toasts.back())));
  }
  auto live = app->live_session;
  auto rec = app->recording_session;
  const std::string file = rec->file ? rec->file->string() : std::string();
  // FFmpeg under wine starts slowly and runs below real time: generous limits, no rates.
  if (!frames_until([&] { return phase_is(live, StreamPhase::Live) && phase_is(rec, StreamPhase::Live); }, 180s)) {
    return finish(fail("the sessions did not reach Live"));
  }
  const auto on_air_until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  frames_until([&] { return std::chrono::steady_clock::now() >= on_air_until; }, std::chrono::seconds(seconds + 5));
  if (app->live_session != live || app->recording_session != rec) return finish(fail("a session ended by itself"));

  // What FFmpeg said, for whoever reads a failed run.
  for (const auto& [name, session] : {std::pair{"live", live}, std::pair{"recording", rec}}) {
    for (const std::string& line : session->status_copy().log) std::fprintf(stderr, "%s ffmpeg: %s\n", name, line.c_str());
  }
  end_live(*app);
  // "Recording saved" follows once FFmpeg has exited and closed the file. It can
  // come, and go again, well before the live session has ended: every toast is
  // kept as it shows while both sessions end. Under wine the recording can lose
  // a picture, which the same toast then goes on to count.
  std::set<std::string> seen;
  const std::string saved = "Recording saved: " + file;
  const auto said_saved = [&] {
    for (const std::string& t : seen)
      if (t == saved || t.starts_with(saved + ". ")) return true;
    return false;
  };
  const bool ended = frames_until(
      [&] {
        for (const std::string& t : test::toast_texts(*app)) seen.insert(t);
        return said_saved() && phase_is(live, StreamPhase::Ended) && phase_is(rec, StreamPhase::Ended);
      },
      300s);
  if (!ended) {
    for (const std::string& t : seen) std::fprintf(stderr, "toast: %s\n", t.c_str());
    return finish(fail("the sessions did not end with \"Recording saved: " + file + "\""));
  }
  // A live FFmpeg that had not sent all it held two seconds after "End live"
  // was ended: what its encoder still held never reached the receiver.
  if (live->status_copy().killed) std::printf("live: ended at the stop with pictures still in its encoder\n");
  if (rec->status_copy().killed) return finish(fail("the recording's FFmpeg was ended before it finished"));
  std::printf("recording: %s\n", file.c_str());
  std::fflush(stdout);
  return finish(0);
}

}  // namespace
}  // namespace vesperine

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: go_live_driver SERVER KEY RECORD_DIR SECONDS\n");
    return 2;
  }
  return vesperine::run(argv[1], argv[2], argv[3], std::atoi(argv[4]));
}
