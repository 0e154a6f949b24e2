// Windows side of camera access: the Settings privacy pages (see camera_access.h).
#include "platform/camera_access.h"
#include "platform/process.h"

namespace vesperine {

void open_privacy_settings(bool is_screen) {
  // "start" hands the ms-settings: address to the shell, which opens Settings.
  // The command interpreter may show its console for that moment; the page is
  // all the operator asked for, so nothing waits for it.
  SpawnResult started = spawn_process(windows_privacy_settings_arguments(is_screen), SpawnOptions{});
  (void)started;  // a failure to start shows nothing
}

}  // namespace vesperine
