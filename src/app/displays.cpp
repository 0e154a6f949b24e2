// Sections: ---- Displays ----

#include "app/displays.h"

#include <algorithm>

namespace vesperine {

// ---- Displays ----

std::vector<DisplayInfo> display_list_copy(const App& app) { return app.display_list; }

std::optional<DisplayRect> display_rect(const std::vector<DisplayInfo>& displays, float pixels_per_point,
                                        std::size_t index) {
  if (index >= displays.size() || !displays[index].rect) return std::nullopt;
  const float s = std::max(pixels_per_point, 0.5f);
  const DisplayRect& r = *displays[index].rect;
  return DisplayRect{r.x / s, r.y / s, r.width / s, r.height / s};
}

std::optional<std::size_t> display_holding(const std::vector<DisplayInfo>& displays, float pixels_per_point, float x,
                                           float y) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const std::optional<DisplayRect> r = display_rect(displays, pixels_per_point, i);
    if (r && x >= r->x && x <= r->x + r->width && y >= r->y && y <= r->y + r->height) return i;
  }
  return std::nullopt;
}

ProjectorChoice choose_projector_display(const std::vector<DisplayInfo>& displays, std::uint64_t projector_display,
                                         std::optional<std::size_t> main_display) {
  const OutputWindowMode window{OutputWindowMode::Kind::Window, 0};
  const std::size_t n = displays.size();
  const std::size_t known = static_cast<std::size_t>(
      std::count_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.rect.has_value(); }));
  // With one display (or none known yet, before the list has arrived) full
  // screen could only cover the operator's own screen.
  if (known < 2) return {window, ProjectorChoice::Toast::OneDisplay};
  const std::size_t wanted = projector_display == 0 ? 0 : static_cast<std::size_t>(projector_display - 1);
  std::optional<std::size_t> taken;
  if (wanted < n && displays[wanted].rect && main_display != wanted) {
    taken = wanted;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (i != main_display && displays[i].rect) {
        taken = i;
        break;
      }
    }
  }
  if (!taken) return {window, ProjectorChoice::Toast::OneDisplay};
  if (main_display == taken) return {window, ProjectorChoice::Toast::OnMainDisplay};
  return {OutputWindowMode{OutputWindowMode::Kind::Full, *taken}, ProjectorChoice::Toast::None};
}

}  // namespace vesperine
