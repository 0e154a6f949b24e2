// The list of other programs' windows and the lookup of one window by title.
// Linux: EWMH on the X server (_NET_CLIENT_LIST, _NET_WM_NAME or WM_NAME,
// _NET_WM_PID -> /proc/<pid>/comm); under a bare X server without a window
// manager, the mapped top-level windows that have a name. Wayland sessions see
// only XWayland windows. Windows: the PowerShell window script, not written here.
// Its .cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperine {

struct ListedWindow {
  unsigned long xid = 0;
  std::string process;  // short process name, empty when the window gives no process id
  std::string title;
};

// Titled windows of other processes on `x_display` (empty when it cannot be opened).
std::vector<ListedWindow> list_windows(std::string_view x_display);

// The same list as "process<TAB>title" lines, one per window.
std::string window_list_lines(std::string_view x_display);

// The first listed window whose title is exactly `title`.
std::optional<unsigned long> find_window_by_title(std::string_view x_display, std::string_view title);

}  // namespace vesperine
