// The display and window lists of the Windows desktop. Wine's PowerShell prints
// nothing, so the lists come from the desktop itself; wine always has at least
// one display.
#include <windows.h>

#include <gtest/gtest.h>

#include "media/device_lists.h"
#include "media/system_devices.h"
#include "platform/display_list.h"
#include "platform/window_list.h"

namespace vesperine {
namespace {

TEST(DesktopLists, DisplaysHavePositionsAndOneIsMain) {
  const std::string lines = native_display_lines();
  ASSERT_TRUE(has_display_position(lines)) << lines;
  const auto displays = parse_display_list(lines);
  int main_displays = 0;
  for (const auto& d : displays) {
    ASSERT_TRUE(d.rect.has_value()) << d.name;
    EXPECT_GT(d.rect->width, 0.0f);
    EXPECT_GT(d.rect->height, 0.0f);
    main_displays += d.name.ends_with(", main)");
  }
  EXPECT_EQ(main_displays, 1) << lines;

  // The program's lists: PowerShell's, or the desktop's where it has none.
  EXPECT_TRUE(has_display_position(system_display_lines()));
  const auto listed = list_displays();
  ASSERT_FALSE(listed.empty());
  EXPECT_TRUE(listed[0].rect.has_value()) << listed[0].name;
}

// A plain top-level window of this test program.
class OwnWindow {
 public:
  explicit OwnWindow(const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VesperineListTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                              wc.hInstance, nullptr);
    if (window_) ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~OwnWindow() {
    if (window_) DestroyWindow(window_);
  }
  bool ok() const { return window_ != nullptr; }
  std::uint64_t id() const { return reinterpret_cast<std::uintptr_t>(window_); }

 private:
  HWND window_ = nullptr;
};

TEST(DesktopLists, WindowsOfOtherProgramsOnly) {
  OwnWindow titled(L"Order of service – Grüße");
  OwnWindow untitled(L"");
  ASSERT_TRUE(titled.ok() && untitled.ok());

  // Seen as another program would see it: its title in UTF-8 and the image name without ".exe".
  const auto all = list_windows(0);
  const ListedWindow* found = nullptr;
  for (const auto& w : all) {
    EXPECT_NE(w.id, untitled.id());
    if (w.id == titled.id()) found = &w;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title, "Order of service – Grüße");
  EXPECT_EQ(found->process, "display_list_win_test");

  for (const auto& w : list_windows()) EXPECT_NE(w.id, titled.id());  // the program's own windows are left out
}

}  // namespace
}  // namespace vesperine
