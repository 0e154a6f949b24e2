// Placeholders for the layers above the background until their drawing lands:
// they draw nothing and take no room.
#include "compositor/layers.h"

namespace vesperine {

void draw_slide(Compositor&, Canvas&, const Slide&, const Look&, SlideLayout, const LayerPlacement&,
                PictureCacheService*, MediaPlayersService*) {}
float draw_break_screen(Compositor&, Canvas&, const LiveState&, int, double, PictureCacheService*,
                        MediaPlayersService*) {
  // With 0 render_output keeps slide_top as the slide layer left it and does not dim the on-air
  // graphics, as if no break screen were up.
  return 0.0f;
}
void draw_ad(Compositor&, Canvas&, const AdItem&, float, PictureCacheService*, MediaPlayersService*) {}
void draw_title_card(Compositor&, Canvas&, const LiveState&, int, double) {}
void draw_lower_third(Compositor&, Canvas&, const LiveState&, int, double) {}
void draw_ticker(Compositor&, Canvas&, const LiveState&, int, double) {}
void draw_captions(Compositor&, Canvas&, const LiveState&, int, double) {}
void draw_logo(Compositor&, Canvas&, const LiveState&, int, double, PictureCacheService*) {}
// Without a layout render_output leaves caption_height at 0, so neither text_bottom nor the lower
// third is raised for captions.
std::optional<TextLayout> caption_layout(const Compositor&, const Caption&, float, float) { return std::nullopt; }

}  // namespace vesperine
