// Windows side of the display list: the PowerShell scripts first, the
// desktop's own lists where PowerShell cannot help (see display_list.h).
#include "platform/display_list.h"

#include <windows.h>

#include <vector>

#include "platform/process.h"
#include "platform/win_common.h"
#include "platform/window_list.h"

namespace vesperine {
namespace {

// The display script compiles a small C# type (Add-Type), which takes seconds
// on a slow machine's first start; a PowerShell that hangs must still end.
constexpr int kPowerShellTimeoutMs = 15000;

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& text = *reinterpret_cast<std::string*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  text += display_line(r.left, r.top, static_cast<long long>(r.right) - r.left,
                       static_cast<long long>(r.bottom) - r.top, (info.dwFlags & MONITORINFOF_PRIMARY) != 0);
  return TRUE;
}

}  // namespace

std::string run_powershell(std::string_view a, std::string_view b, std::string_view c, int timeout_ms) {
  const std::string powershell = system_program(kPowerShellProgram);
  if (powershell.empty()) return {};
  const RunResult run = run_with_timeout({powershell, std::string(a), std::string(b), std::string(c)}, true, true,
                                         timeout_ms);
  // Half the output of a PowerShell that was ended could name half a display.
  if (!run.started || run.timed_out) return {};
  return run.out;
}

std::string native_display_lines() {
  std::string text;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&text));
  return text;
}

std::string system_display_lines() {
  std::string lines = run_powershell("-NoProfile", "-Command", kDisplayScript, kPowerShellTimeoutMs);
  // Without PowerShell (some locked-down machines, wine) the operator would get
  // only numbered placeholders without positions; the desktop knows better.
  if (has_display_position(lines)) return lines;
  return native_display_lines();
}

std::string system_window_lines() {
  std::string lines = run_powershell("-NoProfile", "-Command", kWindowScript, kPowerShellTimeoutMs);
  if (!lines.empty()) return lines;
  return window_lines(list_windows());
}

}  // namespace vesperine
