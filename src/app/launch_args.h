#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesperine {

// What the command line asked for. Read once, before the window opens.
struct LaunchArgs {
  std::optional<std::filesystem::path> screenshot;  // capture run: picture of the main window, then close
  std::optional<std::string> projector;             // "window", "mini" or "full" act; anything else does nothing
  bool fresh = false;                               // defaults, and the saved file is never written
  bool sources = false;                             // start on the Cameras & screens view
};

// One pass, left to right; argv[0] is the program itself. Options match whole and
// case-sensitive; a value-taking option takes the next argument whatever it is.
LaunchArgs parse_launch_args(const std::vector<std::string>& argv);

}  // namespace vesperine
