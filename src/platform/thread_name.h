#pragma once
// Names the calling thread, as debuggers and `top -H` show it.
// Linux: pthread_setname_np, cut to the 15 bytes the kernel keeps.
// Windows: SetThreadDescription (not written yet).

#include <string_view>

namespace vesperine {

void name_this_thread(std::string_view name);

}  // namespace vesperine
