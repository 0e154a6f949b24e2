// Linux side of the command line (see command_line.h).
#include "platform/command_line.h"

namespace vesperine {

std::vector<std::string> command_line_args(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vesperine
