// The program's command line as UTF-8 texts, the program's own path first.
// Linux: argv as it is (file names are bytes; they pass through unchanged).
// Windows: the UTF-16 command line (GetCommandLineW, split by
// CommandLineToArgvW), converted to UTF-8; main's argv goes through the
// system's code page and would turn a path such as "Grüße.png" into question marks.
// Sides: command_line_linux.cpp, command_line_win.cpp.
#pragma once

#include <string>
#include <vector>

namespace vesperine {

std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace vesperine
