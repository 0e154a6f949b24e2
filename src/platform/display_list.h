// The display and window lines of this computer, in the shapes
// media/device_lists.h reads: "X,Y,W,H,True|False" per display and
// "process<TAB>title" per window, so one parser serves both systems.
// Linux (X11 only): XRandR monitors (or the X screen's size when RandR gives
// none); windows from window_list.h.
// Windows: the two PowerShell scripts ("powershell" "-NoProfile" "-Command"
// SCRIPT, no console window, bounded by a time-out; PowerShell started from its
// fixed place in the system folder, never by its bare name). Where PowerShell cannot
// be started or prints no usable display line, the desktop's own lists stand
// in: EnumDisplayMonitors for the displays, window_list.h for the windows.
// Sides: display_list_linux.cpp, display_list_win.cpp; display_list.cpp holds
// what both share.
#pragma once

#include <string>
#include <string_view>

namespace vesperine {

// The PowerShell scripts that print the display and the window lines.
extern const char* const kDisplayScript;
extern const char* const kWindowScript;

// One display line, with its line break.
std::string display_line(long long x, long long y, long long width, long long height, bool primary);

// Whether some line holds four comma-separated numbers first: a display with a position.
bool has_display_position(std::string_view display_lines);

// This computer's display lines and window lines. Linux: $DISPLAY (else ":0").
std::string system_display_lines();
std::string system_window_lines();

#ifdef _WIN32
// PowerShell's standard output for the three arguments; empty when it cannot
// be started. Ends it after `timeout_ms`. Only the system's PowerShell is run
// (System32\WindowsPowerShell\v1.0), never one beside the program or in the
// current folder.
std::string run_powershell(std::string_view a, std::string_view b, std::string_view c, int timeout_ms);

// The displays as the desktop reports them (EnumDisplayMonitors), in physical pixels.
std::string native_display_lines();
#else
// "X,Y,W,H,True|False" per monitor of `x_display` (empty when it cannot be opened).
std::string display_lines(std::string_view x_display);
#endif

}  // namespace vesperine
