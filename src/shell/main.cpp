// Program entry: reads the command line, describes the main window and hands the
// shell a creator for the App. Only the built-in Bibles start unpacking before
// the window opens.

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/gui.h"
#include "app/launch_args.h"
#include "app/theme.h"
#include "app/window_icon.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "platform/thread_name.h"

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
  // The theme's fonts bake while the window opens; the App takes them over.
  ThemeFonts prepared_fonts;
  options.prepare_fonts = [&prepared_fonts](float scale) { prepare_theme_fonts(prepared_fonts, theme_font_files(), scale); };

  // The built-in Bibles unpack while the window opens (a fifth of a second that
  // the first frame would otherwise wait for).
  auto bibles = std::make_shared<std::future<std::vector<Bible>>>();
  try {
    // Named here, not inside load_built_in_bibles: the deferred fallback below
    // and the App's own call run that on the UI thread.
    *bibles = std::async(std::launch::async, [] {
      name_this_thread("bible-loader");
      return load_built_in_bibles();
    });
  } catch (const std::system_error&) {
    *bibles = std::async(std::launch::deferred, load_built_in_bibles);
  }
  AppEnv env;
  env.built_in_bibles = [bibles] { return bibles->get(); };

  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    return std::make_unique<App>(gui, std::move(args), std::move(env));
  });
  if (!failure.empty()) {
    std::fprintf(stderr, "Error: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
