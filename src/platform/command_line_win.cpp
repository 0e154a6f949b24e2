// Windows side of the command line (see command_line.h).
#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/text_path.h"

namespace vesperine {

// Rebuilds the arguments from the process's own UTF-16 command line as UTF-8, and falls back to
// the given argv only when Windows cannot split that line.
std::vector<std::string> command_line_args(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    args.push_back(utf8_from_wide(wide[i]));
  }
  LocalFree(wide);
  return args;
}

}  // namespace vesperine
