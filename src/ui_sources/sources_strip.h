#pragma once
// The central panel below the two output monitors: the strip's tabs, and below
// them the slides grid or the Cameras & screens view.

#include <cstdint>
#include <string>

#include "model/records.h"

namespace vesperine {

class App;
class GuiContext;

void sources_strip(App& app, GuiContext& gui);

// ---- Texts and choices ----
// "Slides", or "Slides · {title}".
std::string slides_tab_text(const std::string& title);
// The layout the "Slides show as" chips show as chosen: the stream's when clicks
// go to the stream only (and the outputs differ), else the screen's.
SlideLayout current_slide_layout(const LiveState& live, std::uint8_t click_place);

struct LayoutChip {
  const char* label;
  SlideLayout layout;
  const char* hover;
};
inline constexpr LayoutChip kLayoutChips[] = {
    {"Full cover", SlideLayout::Cover, "Text on its own background; the camera is hidden"},
    {"Over picture", SlideLayout::Full, "Full-screen text over a darkened camera or background"},
    {"See-through", SlideLayout::Transparent, "Full-screen text straight over the camera, nothing darkened"},
    {"Lower third", SlideLayout::LowerThird, "Text in a bar along the bottom; the camera stays visible"},
    {"Slide left \u00b7 picture right", SlideLayout::SideLeft, "Slide on the left half, camera or screen on the right"},
    {"Picture left \u00b7 slide right", SlideLayout::SideRight, "Camera or screen on the left, slide on the right half"},
};

// Puts slide `index` of the list on air (ignored past the end of the list).
void show_tile(App& app, std::size_t index);

}  // namespace vesperine
