// The list of other programs' windows.
// Linux: EWMH on the X server (_NET_CLIENT_LIST, _NET_WM_NAME or WM_NAME,
// _NET_WM_PID -> /proc/<pid>/comm); under a bare X server without a window
// manager, the mapped top-level windows that have a name. Wayland sessions see
// only XWayland windows. Also finds one window by its title (x11grab captures
// a window by its id).
// Windows: EnumWindows over the visible, unowned, titled top-level windows that
// are not tool windows and not cloaked, with the process's image name without
// ".exe", as PowerShell names it. gdigrab captures by title, so nothing looks
// windows up there. The PowerShell window script comes first (display_list.h);
// this list stands in where PowerShell cannot be started.
// Sides: window_list_linux.cpp, window_list_win.cpp; window_list.cpp holds the
// line shape both share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

struct ListedWindow {
  std::uint64_t id = 0;  // the X window id, or the HWND's value
  std::string process;   // short process name, empty when the window gives no process
  std::string title;
};

// "process<TAB>title" lines, one per window; a tab or line break inside a title
// or name would split the line, so they become spaces.
std::string window_lines(const std::vector<ListedWindow>& windows);

#ifdef _WIN32
// Titled top-level windows of processes other than `skip_process_id`.
std::vector<ListedWindow> list_windows(std::uint32_t skip_process_id);
// The same, leaving out this program's own windows.
std::vector<ListedWindow> list_windows();
#else
// Titled windows of other processes on `x_display` (empty when it cannot be opened).
std::vector<ListedWindow> list_windows(std::string_view x_display);

// The same list as window lines.
std::string window_list_lines(std::string_view x_display);

// The first listed window whose title is exactly `title`.
std::optional<unsigned long> find_window_by_title(std::string_view x_display, std::string_view title);
#endif

}  // namespace vesperine
