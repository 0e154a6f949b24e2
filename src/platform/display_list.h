// The display and window lines of this computer.
// Linux (X11 only): XRandR monitors (or the X screen's size when RandR gives
// none) printed as the same "X,Y,W,H,True|False" lines the Windows display
// script prints, so one parser serves both; windows from window_list.h.
// Windows: running the PowerShell display and window scripts and returning
// their output is left to write (display_list.cpp is not built there).
// Its .cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

// "X,Y,W,H,True|False" per monitor of `x_display` (empty when it cannot be opened).
std::string display_lines(std::string_view x_display);

// This computer's display lines and window lines ("process<TAB>title"), in the
// shapes media/device_lists.h reads. Linux: $DISPLAY (else ":0").
std::string system_display_lines();
std::string system_window_lines();

}  // namespace vesperine
