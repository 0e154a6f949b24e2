// Windows side of camera access: the Settings privacy pages (see camera_access.h).
#include "platform/camera_access.h"
#include "platform/process.h"
#include "platform/win_common.h"

namespace vesperine {

std::vector<std::string> privacy_settings_command(bool is_screen) {
  std::vector<std::string> argv = windows_privacy_settings_arguments(is_screen);
  argv[0] = system_program(kCmdProgram);
  return argv;
}

void open_privacy_settings(bool is_screen) {
  // "start" hands the ms-settings: address to the shell, which opens Settings.
  // The command interpreter may show its console for that moment; the page is
  // all the operator asked for, so nothing waits for it.
  std::vector<std::string> argv = privacy_settings_command(is_screen);
  if (argv[0].empty()) return;  // no system folder: no cmd worth starting
  SpawnResult started = spawn_process(argv, SpawnOptions{});
  (void)started;  // a failure to start shows nothing
}

}  // namespace vesperine
