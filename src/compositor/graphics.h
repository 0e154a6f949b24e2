// The on-air graphics drawn over the slide and the break screen: the title
// card, the lower third in its four styles, the live captions and the logo with
// the LIVE badge (the drawing steps themselves are declared in layers.h). The
// helpers here are the geometry those steps share, kept apart so that it can be
// checked without pixels.
#pragma once

#include "canvas/canvas.h"
#include "model/records.h"

namespace vesperine {

inline constexpr Color kCardWhite{250, 249, 246};
inline constexpr Color kLiveRed{229, 72, 77};
inline constexpr Color kBannerRole{240, 230, 210};
inline constexpr Color kMinimalRole{235, 235, 235};

// The entrance of a title card or lower third at eased progress e.
struct AnimMotion {
  float dx = 0.0f;
  float dy = 0.0f;
  float opacity = 1.0f;
  bool clip = false;  // Wipe: only columns clip_x0 .. clip_x1 are drawn
  float clip_x0 = 0.0f;
  float clip_x1 = 0.0f;
};
// base_opacity: the graphic's own opacity before the motion; right: the
// distance from the picture's left edge to the graphic's right edge; left and
// width: the graphic's left edge and width; s: the picture-height scale.
AnimMotion anim_motion(Anim anim, float e, float base_opacity, float right, float left, float width, float s);

// Each channel times k, clamped to 0..255 and truncated.
Color scaled_colour(Color c, float k);

// Top of the lower third's 92-unit box: above the ticker and the captions, and
// 14 units above a lower-third slide box (a slide_top that is not a number is ignored).
float lower_third_top(float picture_height, float s, float ticker_height, float caption_height, float slide_top);

// The captions' opacity: the 0.3 s fade of `show`, scaled by graphics_fade and
// faded out over 0.4 s once `auto_clear` seconds have passed since the last line.
float caption_opacity(const Caption& caption, double t, float graphics_fade);

// The text the captions show: the last two lines joined by a line feed.
std::string caption_text(const Caption& caption);

}  // namespace vesperine
