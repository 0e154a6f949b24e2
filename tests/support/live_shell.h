#pragma once
// What a test of the real window going live needs before the App starts: a
// private PulseAudio server, an X server the window opens on, a folder for the
// settings and recordings, and an RTMP receiver on 127.0.0.1 that accepts one key.
//
//   test::LiveShellSetup around("evening-service-key");
//   ASSERT_TRUE(around.ready()) << around.error();
//   auto& [pulse, x, dir, receiver] = around;
//   run_gui_shell("Vesperine", test::main_window_options(), [&](GuiContext& gui) {
//     return std::make_unique<ShellDriver>(test::live_app(gui, around, *ffmpeg, key), steps, results);
//   });

#include <memory>
#include <string>

#include "app/app_support.h"
#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/shell_driver.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace vesperine::test {

struct LiveShellSetup {
  explicit LiveShellSetup(const std::string& key)
      : pulse(), x(1920, 1080), dir(), receiver(dir.path() / "received.flv", key) {
    if (!x.display().empty()) use_display(x.display());
  }

  bool ready() const { return pulse.running() && !x.display().empty() && receiver.listening(); }
  std::string error() const {
    if (!pulse.running()) return "PulseAudio: " + pulse.error();
    if (x.display().empty()) return "no X server";
    if (!receiver.listening()) return "the RTMP receiver is not listening";
    return "";
  }

  PulseServer pulse;
  XvfbServer x;
  TempDir dir;
  RtmpReceiver receiver;
};

// The App of a service going live in the main window: this FFmpeg, sound on the
// private server, the receiver as the one destination (enabled, with `key`),
// recordings in the set-up's folder, and RECORD pressed on its own.
inline std::unique_ptr<App> live_app(GuiContext& gui, const LiveShellSetup& around, const FfmpegInfo& ffmpeg,
                                     const std::string& key) {
  AppEnv env = quiet_env(around.dir.path());
  env.find_ffmpeg = [ffmpeg](std::string_view) { return std::optional<FfmpegInfo>(ffmpeg); };
  env.start_sound = true;
  auto app = std::make_unique<App>(gui, fresh_args(), env);
  app->settings.destinations = {{"custom", "Test server", around.receiver.server(), key, true}};
  app->settings.record_dir = (around.dir.path() / "recordings").string();
  app->settings.record_with_live = false;
  return app;
}

}  // namespace vesperine::test
