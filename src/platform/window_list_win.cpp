// Windows side of the window list: EnumWindows (see window_list.h).
#include "platform/window_list.h"
#include "platform/text_path.h"

#include <windows.h>
#include <dwmapi.h>

#include <map>

namespace vesperine {
namespace {

// The image's file name without ".exe", as PowerShell's ProcessName gives it;
// empty when the process cannot be opened (another user's, or already gone).
std::string process_name(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(path));
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return {};
  std::wstring_view name(path, size);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 4) {
    const std::wstring_view ext = name.substr(name.size() - 4);
    if (CompareStringOrdinal(ext.data(), 4, L".exe", 4, TRUE) == CSTR_EQUAL) name.remove_suffix(4);
  }
  return utf8_from_wide(name);
}

struct Listing {
  DWORD skip_process_id = 0;
  std::map<DWORD, std::string> names;  // one lookup per process
  std::vector<ListedWindow> windows;
};

// The windows a task bar would show: visible, unowned, not tool windows and not
// cloaked (suspended store apps keep invisible "visible" windows).
BOOL CALLBACK add_window(HWND window, LPARAM data) {
  auto& listing = *reinterpret_cast<Listing*>(data);
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return TRUE;
  BOOL cloaked = FALSE;
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == listing.skip_process_id) return TRUE;
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, title.data(), length + 1);
  if (got <= 0) return TRUE;
  auto name = listing.names.find(pid);
  if (name == listing.names.end()) name = listing.names.emplace(pid, process_name(pid)).first;
  listing.windows.push_back(
      {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)), name->second,
       utf8_from_wide(std::wstring_view(title.data(), static_cast<std::size_t>(got)))});
  return TRUE;
}

}  // namespace

std::vector<ListedWindow> list_windows(std::uint32_t skip_process_id) {
  Listing listing;
  listing.skip_process_id = skip_process_id;
  EnumWindows(add_window, reinterpret_cast<LPARAM>(&listing));
  return std::move(listing.windows);
}

std::vector<ListedWindow> list_windows() { return list_windows(GetCurrentProcessId()); }

}  // namespace vesperine
