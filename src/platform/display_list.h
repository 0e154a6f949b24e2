// Displays and capture choices.
// Linux: XRandR monitors (or the X screen's size when RandR gives none) printed
// as the same "X,Y,W,H,True|False" lines the Windows display script prints, so
// one parser serves both. Windows: running the PowerShell scripts is left to write.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/device_lists.h"

namespace vesperine {

// "X,Y,W,H,True|False" per monitor of `x_display` (empty when it cannot be opened).
std::string display_lines(std::string_view x_display);

// The display list of this computer ($DISPLAY).
std::vector<DisplayInfo> list_displays();

struct CaptureChoices {
  std::vector<CaptureChoice> choices;
  std::string note;
};
// Whole desktop, each display, then the other programs' windows ($DISPLAY).
CaptureChoices capture_choices();

// The display list shared by the output-window pickers.
struct SharedDisplayList {
  // guarded by mutex
  std::mutex mutex;
  std::vector<DisplayInfo> displays;
};

// Job body: lists the displays without holding the lock, then replaces the contents.
void refresh_displays(std::shared_ptr<SharedDisplayList> list);

}  // namespace vesperine
