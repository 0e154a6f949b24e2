// Program entry: reads the command line, describes the main window and hands the
// shell a creator for the App. Nothing else happens before the window opens.

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/gui.h"
#include "app/launch_args.h"
#include "app/window_icon.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/quit_signals.h"

int main(int argc, char** argv) {
  using namespace vesperine;
  // A write to a dead FFmpeg must fail with EPIPE, not end the program.
  ignore_sigpipe();
  // SIGTERM, SIGINT and SIGHUP close the window as the operator would; without
  // them caught (error()), they end the program as before.
  QuitSignals quit_signals;

  LaunchArgs args = parse_launch_args(command_line_args(argc, argv));
  WindowOptions options;
  options.title = "Vesperine: church live & projection";
  options.app_id = "vesperine";
  options.focus_on_show = !args.screenshot.has_value();
  options.stay_below = args.screenshot.has_value();
  options.icon_png = window_icon_png();

  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    return std::make_unique<App>(gui, std::move(args));
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "Error: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
