#pragma once
// Names the calling thread, as debuggers and `top -H` show it.
// Linux: pthread_setname_np, cut to the 15 bytes the kernel keeps.
// Windows: SetThreadDescription where the system has it (Windows 10 1607 and
// later), looked up at run time; older systems keep unnamed threads.

#include <string_view>

namespace vesperine {

void name_this_thread(std::string_view name);

}  // namespace vesperine
