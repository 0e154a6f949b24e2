// The steps of an output render that lie above the background: the slide text,
// the break screen, the on-air graphics and the ticker. render_output calls
// them in this order, each only when the graphic's place flag for the output
// being drawn is set (screen for index 0, stream for index 1), after it has
// written the per-render values in the Compositor (text_region, text_bottom,
// slide_top, ticker_height, caption_height, graphics_fade, clean_fade,
// transparent_text). Each step may set compositor.animating.
#pragma once

#include <optional>

#include "canvas/canvas.h"
#include "compositor/compositor.h"
#include "engine/services.h"
#include "model/records.h"
#include "text/text_engine.h"

namespace vesperine {

// One slide in the output's look and layout; may lower compositor.slide_top
// (LowerThird layout).
void draw_slide(Compositor& compositor, Canvas& canvas, const Slide& slide, const Look& look, SlideLayout layout,
                const LayerPlacement& placement, PictureCacheService* pictures, MediaPlayersService* players);

// The break screen of live.brk; returns its opacity eB (0 when nothing is drawn).
float draw_break_screen(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t,
                        PictureCacheService* pictures, MediaPlayersService* players);
// One ad over the whole picture; nothing when opacity <= 0.
void draw_ad(Compositor& compositor, Canvas& canvas, const AdItem& ad, float opacity, PictureCacheService* pictures,
             MediaPlayersService* players);

void draw_title_card(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t);
void draw_lower_third(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t);
void draw_ticker(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t);
void draw_captions(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t);
// The logo and, on the stream picture while live, the LIVE badge.
void draw_logo(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t,
               PictureCacheService* pictures);

// The captions' layout: none when there are no lines. render_output uses it
// for the reservation at the bottom, so the box and the reservation agree.
std::optional<TextLayout> caption_layout(const Compositor& compositor, const Caption& caption, float width,
                                         float scale);

}  // namespace vesperine
