#pragma once
// The displays an output window can go to: their rectangles, the one that holds
// a point, and the choice of the projector's display (the "Projector" button,
// "--projector full" and the output menus share them).

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"

namespace vesperine {

// ---- Texts ----

inline constexpr const char* kOnMainDisplayText =
    "That is the display Vesperine is on, so the output opens in a window instead and the app stays usable. Move "
    "Vesperine to another display, or pick the projector display.";
inline constexpr const char* kOneDisplayText =
    "Only one display found, so the projector opens in a window. Connect the projector or TV and choose it from the "
    "right-click menu.";

// ---- Displays ----

// A copy of the display list.
std::vector<DisplayInfo> display_list_copy(const App& app);
// Display `index`'s rectangle in points (pixels / max(scale, 0.5)); none beyond the list or without a rectangle.
std::optional<DisplayRect> display_rect(const std::vector<DisplayInfo>& displays, float pixels_per_point,
                                        std::size_t index);
// The first display (in list order) whose rectangle holds the point, bounds included.
std::optional<std::size_t> display_holding(const std::vector<DisplayInfo>& displays, float pixels_per_point, float x,
                                           float y);

// Where the projector goes: full screen on a display, or a window with a toast.
struct ProjectorChoice {
  OutputWindowMode mode;
  enum class Toast { None, OneDisplay, OnMainDisplay } toast = Toast::None;
  bool operator==(const ProjectorChoice&) const = default;
};
// `projector_display` counts from 1 (0 means the first); `main_display` is the
// display of the main window when known. Never full screen on the main window's
// display; a window when fewer than two displays have a known rectangle.
ProjectorChoice choose_projector_display(const std::vector<DisplayInfo>& displays, std::uint64_t projector_display,
                                         std::optional<std::size_t> main_display);

}  // namespace vesperine
