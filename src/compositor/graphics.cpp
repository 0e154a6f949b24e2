/*
 * Draws the title card, the lower third, the captions and the logo with its badge onto one
 * output's canvas, and computes the geometry and opacities they need. The drawing steps leave
 * early when the graphic is not placed on this output or is outside its fade window, then flag
 * movement in the Compositor, scale their sizes by the picture height and draw. Title card and
 * lower third turn eased progress into offsets, opacity and a clip through anim_motion. The fades,
 * ticker_height, caption_height and slide_top come from the Compositor, so render_output must have
 * written them first.
 */
#include "compositor/graphics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "compositor/anim.h"
#include "compositor/layers.h"

namespace vesperine {

namespace {

// The 40 of the slide-in and the 10 and 20 of the wipe are pixels at every picture size.
constexpr float kSlideInPixels = 40.0f;
constexpr float kWipeLeadPixels = 10.0f;
constexpr float kWipeTrailPixels = 20.0f;
// render_output keeps the captions' room reserved until auto_clear + 0.4 seconds after the last
// line. The two values must stay equal, or the lower third would move before or after the captions
// have faded.
constexpr double kCaptionClearSeconds = 0.4;

struct Frame {
  float W;
  float H;
  float s;
};

Frame frame_of(const Canvas& canvas) {
  const float W = static_cast<float>(canvas.width);
  const float H = static_cast<float>(canvas.height);
  return Frame{W, H, unit_scale(canvas.height)};
}

// Goes back to the whole picture, not to whatever clip was set earlier, so a drawing step that
// ends with this expects to start unclipped.
void reset_clip(Canvas& canvas) {
  canvas_set_clip(canvas, 0, 0, static_cast<float>(canvas.width), static_cast<float>(canvas.height));
}

void apply_motion_clip(Canvas& canvas, const AnimMotion& m) {
  if (m.clip) canvas_set_clip(canvas, m.clip_x0, 0, m.clip_x1, static_cast<float>(canvas.height));
}

// Returns the width drawn, which draw_logo needs to place the badge beside a text logo.
float text_draw(Compositor& c, Canvas& canvas, int face, float size, const std::string& text, float x, float y,
                TextAlign align, const TextStyle& style, bool upper = false) {
  return draw_cached_text(c.layouts, c.text_engine, canvas, face, size, text, x, y, align, style, upper);
}

TextStyle plain(float opacity, Color colour, bool shadow = false) { return TextStyle{opacity, colour, shadow, false}; }

// The reservation (through caption_layout) and draw_captions both come here with the same width
// and scale, so they get the same line breaks. Null means there are no caption lines.
SharedLayout caption_layout_shared(const Compositor& compositor, const Caption& caption, float width, float s) {
  if (caption.lines.empty()) return nullptr;
  const float size = (caption.large ? 38.0f : 28.0f) * s;
  const float max_width = 0.76f * width;
  SharedLayout layout =
      compositor.layouts.wrapped(compositor.text_engine, kFaceFigtreeSemiBold, size, caption_text(caption), max_width);
  // Up to three rows are kept, for example one short line above one that wraps to two.
  if (layout->lines.size() < 4) return layout;
  // Two lines that wrap to four or more would fill the picture: the newest alone.
  return compositor.layouts.wrapped(compositor.text_engine, kFaceFigtreeSemiBold, size, caption.lines.back(),
                                    max_width);
}

}  // namespace

// At e = 1 each motion has reached zero offset and base_opacity, so the graphic rests in the same
// place whichever entrance it had.
AnimMotion anim_motion(Anim anim, float e, float base_opacity, float right, float left, float width, float s) {
  AnimMotion m;
  m.opacity = base_opacity;
  switch (anim) {
    // At e = 0 the graphic's right edge lies 40 pixels outside the picture, which is why opacity
    // need not change. With right = 500, dx is -540 at e = 0 and -270 at e = 0.5.
    case Anim::Slide: m.dx = -(right + kSlideInPixels) * (1.0f - e); break;
    case Anim::Fade: m.opacity = base_opacity * e; break;
    case Anim::Wipe:
      m.clip = true;
      m.clip_x0 = left - kWipeLeadPixels;
      // With left = 100 and width = 400 the clip ends at 310 for e = 0.5 and at 520 for e = 1, 20
      // pixels past the box.
      m.clip_x1 = left + e * (width + kWipeTrailPixels);
      break;
    case Anim::Rise:
      m.dy = 40.0f * s * (1.0f - e);
      m.opacity = base_opacity * e;
      break;
  }
  return m;
}

Color scaled_colour(Color c, float k) {
  // The clamp has to come before the cast, because converting an out-of-range float to an 8-bit
  // integer is undefined. A channel of 229 at k = 0.75 gives 171.75 and so 171.
  auto ch = [k](std::uint8_t v) {
    const float x = static_cast<float>(v) * k;
    // NaN and negatives to 0, beyond 255 to 255, then truncated.
    return static_cast<std::uint8_t>(x > 0.0f ? (x < 255.0f ? x : 255.0f) : 0.0f);
  };
  return Color{ch(c.r), ch(c.g), ch(c.b)};
}

float lower_third_top(float H, float s, float ticker_height, float caption_height, float slide_top) {
  // std::fmin returns the other operand when one is NaN, which std::min does not promise. With H =
  // 1080, s = 1, a ticker of 44, no captions and slide_top = 1080, base is min(968, 1066) = 968
  // and the top is 876.
  const float base = std::fmin(H - 68.0f * s - ticker_height - caption_height, slide_top - 14.0f * s);
  return base - 92.0f * s;
}

float caption_opacity(const Caption& caption, double t, float graphics_fade) {
  float op = graphics_fade * ease_out(show_progress(caption.show, kCaptionOpacitySeconds, t));
  // An auto_clear of zero or less keeps the captions up until they are hidden. With auto_clear = 5
  // and the last line at 10 s, d is 0.2 at t = 15.2 and the opacity is halved; the min stops the
  // factor at 0 from 15.4 on.
  if (caption.auto_clear > 0.0f) {
    const double d = (t - caption.last_t) - static_cast<double>(caption.auto_clear);
    if (d > 0.0) op *= 1.0f - static_cast<float>(std::min(1.0, d / kCaptionClearSeconds));
  }
  return op;
}

std::string caption_text(const Caption& caption) {
  const std::size_t n = caption.lines.size();
  if (n == 0) return {};
  if (n == 1) return caption.lines[0];
  return caption.lines[n - 2] + "\n" + caption.lines[n - 1];
}

std::optional<TextLayout> caption_layout(const Compositor& compositor, const Caption& caption, float width,
                                         float scale) {
  // Copies the cached layout into the optional; draw_captions takes the shared pointer directly
  // and avoids that copy.
  SharedLayout layout = caption_layout_shared(compositor, caption, width, scale);
  if (!layout) return std::nullopt;
  return *layout;
}

// ---- Title card ----

void draw_title_card(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t) {
  const TitleCard& card = live.title;
  if (!placed_on(card.place, index) || !in_fade_window(card.show, kGraphicFadeSeconds, t)) return;
  // Written as a negated comparison so that a NaN fade also draws nothing.
  if (!(c.graphics_fade > 0.0f)) return;
  const float p = show_progress(card.show, kGraphicFadeSeconds, t);
  // Set before the return below, so a card whose progress is still 0 asks for another render.
  // Otherwise the renderer would take the picture as still and hold it until the state changes,
  // and the entrance would not start.
  if (p < 1.0f) c.animating = true;
  if (p <= 0.0f) return;
  const float e = ease_out(p);
  const auto [W, H, s] = frame_of(canvas);
  const bool has_sub = !card.sub.empty();

  if (card.centered) {
    // The centred card spans the whole picture, so its left edge is 0 and both its right edge and
    // its width are W.
    const AnimMotion m = anim_motion(card.anim, e, c.graphics_fade, W, 0.0f, W, s);
    apply_motion_clip(canvas, m);
    const float op = m.opacity;
    const float y0 = 0.36f * H + m.dy;
    // Three bands make one backdrop 250 units high: 70 fading in, 110 solid and 70 fading out.
    // Their edges must meet at 70 and 180 units, and the opacities must match there, or a seam
    // shows.
    canvas_vertical_gradient(canvas, m.dx, y0, W, 70 * s, kBlack, kBlack, 0.0f, 0.6f * op);
    canvas_fill_rect(canvas, m.dx, y0 + 70 * s, W, 110 * s, kBlack, 0.6f * op);
    canvas_vertical_gradient(canvas, m.dx, y0 + 180 * s, W, 70 * s, kBlack, kBlack, 0.6f * op, 0.0f);
    text_draw(c, canvas, kFacePlayfairRegular, 64 * s, card.text, W / 2 + m.dx, y0 + 62 * s, TextAlign::Centre,
              plain(op, kWhite, true));
    if (has_sub) {
      text_draw(c, canvas, kFaceFigtreeSemiBold, 24 * s, card.sub, W / 2 + m.dx, y0 + 152 * s, TextAlign::Centre,
                plain(op, kAmber), true);
    }
  } else {
    const float w1 = c.layouts.measure(c.text_engine, kFacePlayfairRegular, 32 * s, card.text);
    // Measured with the upper flag because the sub line is drawn in capitals. Face, size and flag
    // must match the draw calls below, or the box no longer fits its text.
    const float w2 = c.layouts.measure(c.text_engine, kFaceFigtreeSemiBold, 18 * s, card.sub, true);
    const float mx = 0.045f * W;
    // The 48 units are 24 on either side of the wider text, matching the x + 24 * s where the
    // texts start.
    const float cw = 48 * s + std::max(w1, w2);
    const float cardh = (has_sub ? 92.0f : 62.0f) * s;
    const AnimMotion m = anim_motion(card.anim, e, c.graphics_fade, mx + cw, mx, cw, s);
    apply_motion_clip(canvas, m);
    const float op = m.opacity;
    const float x = mx + m.dx;
    const float y = 0.06f * H + m.dy;
    canvas_round_rect(canvas, x, y, cw, cardh, 10 * s, kInk, 0.86f * op);
    // The bar starts 12 units down, beyond the 10-unit corner radius, so its square ends stay
    // inside the rounded box.
    canvas_fill_rect(canvas, x, y + 12 * s, 4 * s, cardh - 24 * s, kAmber, op);
    if (has_sub) {
      text_draw(c, canvas, kFaceFigtreeSemiBold, 18 * s, card.sub, x + 24 * s, y + 12 * s, TextAlign::Left,
                plain(op, kAmber), true);
      text_draw(c, canvas, kFacePlayfairRegular, 32 * s, card.text, x + 24 * s, y + 36 * s, TextAlign::Left,
                plain(op, kWhite));
    } else {
      text_draw(c, canvas, kFacePlayfairRegular, 32 * s, card.text, x + 24 * s, y + 10 * s, TextAlign::Left,
                plain(op, kWhite));
    }
  }
  reset_clip(canvas);
}

// ---- Lower third ----

void draw_lower_third(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t) {
  const LowerThird& lt = live.lower_third;
  if (!placed_on(lt.place, index) || !in_fade_window(lt.show, kGraphicFadeSeconds, t)) return;
  if (!(c.graphics_fade > 0.0f)) return;
  const float p = show_progress(lt.show, kGraphicFadeSeconds, t);
  if (p < 1.0f) c.animating = true;
  if (p <= 0.0f) return;
  const float e = ease_out(p);
  const auto [W, H, s] = frame_of(canvas);

  // ticker_height eases in with the ticker, so the lower third glides up with it instead of
  // jumping.
  const float top = lower_third_top(H, s, c.ticker_height, c.caption_height, c.slide_top);
  const float wn = c.layouts.measure(c.text_engine, kFaceFigtreeBold, 34 * s, lt.name);
  const float wr = c.layouts.measure(c.text_engine, kFaceFigtreeRegular, 22 * s, lt.title);
  // The 54 units leave a 32-unit right margin in both Classic (text at 32, panel shifted by 10)
  // and Clean (text at 22). For W = 1920 and s = 1 the box is at least 460.8 wide, and a 500-wide
  // text makes it 554.
  const float bw = std::max(0.24f * W, std::max(wn, wr) + 54 * s);
  const float x0 = 0.06f * W;
  const AnimMotion m = anim_motion(lt.anim, e, c.graphics_fade, x0 + bw, x0, bw, s);
  apply_motion_clip(canvas, m);
  const float op = m.opacity;
  const float x = x0 + m.dx;
  const float y = top + m.dy;
  const float bh = 92 * s;
  const Color accent = lt.accent;

  switch (lt.style) {
    case LowerThirdStyle::Classic:
      canvas_fill_rect(canvas, x, y, 10 * s, bh, accent, op);
      canvas_fill_rect(canvas, x + 10 * s, y, bw, bh, kInk, 0.9f * op);
      text_draw(c, canvas, kFaceFigtreeBold, 34 * s, lt.name, x + 32 * s, y + 12 * s, TextAlign::Left,
                plain(op, kWhite));
      text_draw(c, canvas, kFaceFigtreeRegular, 22 * s, lt.title, x + 32 * s, y + 56 * s, TextAlign::Left,
                plain(op, accent));
      break;
    case LowerThirdStyle::Clean:
      canvas_round_rect(canvas, x, y, bw, bh, 14 * s, kCardWhite, 0.97f * op);
      canvas_fill_rect(canvas, x + 22 * s, y + 78 * s, 46 * s, 4 * s, accent, op);
      text_draw(c, canvas, kFaceFigtreeBold, 34 * s, lt.name, x + 22 * s, y + 10 * s, TextAlign::Left,
                plain(op, kInk));
      text_draw(c, canvas, kFaceFigtreeSemiBold, 22 * s, lt.title, x + 22 * s, y + 50 * s, TextAlign::Left,
                plain(op, scaled_colour(lt.accent, 0.75f)));
      break;
    case LowerThirdStyle::Banner:
      // The banner's gradient starts at the picture's left edge, moved only by the slide-in.
      canvas_gradient_rect(canvas, m.dx, y, 0.75f * W, bh, scaled_colour(lt.accent, 0.55f), kInk, 0.95f * op, 0.0f);
      text_draw(c, canvas, kFacePlayfairRegular, 34 * s * 1.1f, lt.name, x, y + 8 * s, TextAlign::Left,
                plain(op, kWhite, true));
      text_draw(c, canvas, kFaceFigtreeSemiBold, 22 * s, lt.title, x, y + 58 * s, TextAlign::Left,
                plain(op, kBannerRole), true);
      break;
    case LowerThirdStyle::Minimal:
      // The rule is 60 percent of the name's width but at least 60 units: at s = 1 a name 300 wide
      // gets 180, one 80 wide gets 60.
      canvas_fill_rect(canvas, x, y + 52 * s, std::max(0.6f * wn, 60 * s), 3 * s, accent, op);
      text_draw(c, canvas, kFaceFigtreeBold, 34 * s, lt.name, x, y + 6 * s, TextAlign::Left, plain(op, kWhite, true));
      text_draw(c, canvas, kFaceFigtreeRegular, 22 * s, lt.title, x, y + 60 * s, TextAlign::Left,
                plain(op, kMinimalRole, true));
      break;
  }
  reset_clip(canvas);
}

// ---- Captions ----

void draw_captions(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t) {
  const Caption& cap = live.caption;
  if (!placed_on(cap.place, index) || !in_fade_window(cap.show, kGraphicFadeSeconds, t)) return;
  if (!(c.graphics_fade > 0.0f)) return;
  // Visible captions may clear themselves at any moment, so they keep the renders coming.
  if (cap.show.visible || t - cap.show.t0 < kCaptionOpacitySeconds) c.animating = true;
  const float op = caption_opacity(cap, t, c.graphics_fade);
  if (!(op > 0.0f)) return;
  const auto [W, H, s] = frame_of(canvas);
  const SharedLayout layout = caption_layout_shared(c, cap, W, s);
  if (!layout) return;
  // The 40 units are 20 of padding on each side, so the block drawn below is exactly as wide as
  // its widest line.
  const float bw = 40 * s + widest_line(*layout);
  const float bh = text_block_height(*layout);
  const float x = (W - bw) / 2;
  // The box ends 26 units above the ticker. With H = 1080, s = 1, no ticker and a text block 60
  // high it runs from 972 to 1054. render_output reserves the same bh + 22 units plus a gap of 12,
  // so a change here needs one there.
  const float y = H - 26 * s - c.ticker_height - (bh + 22 * s);
  canvas_round_rect(canvas, x, y, bw, bh + 22 * s, 8 * s, kBlack, 0.78f * op);
  draw_text_block(c.text_engine, canvas, *layout, x + 20 * s, y + 9 * s, bw - 40 * s, TextAlign::Centre,
                  plain(op, kWhite));
}

// ---- Logo and LIVE badge ----

void draw_logo(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t,
               PictureCacheService* pictures) {
  const LogoBug& logo = live.logo;
  // Uses clean_fade rather than graphics_fade, so the logo stays visible over a break screen and
  // fades only with the clear view.
  if (!placed_on(logo.place, index) || !(c.clean_fade > 0.0f)) return;
  if (!in_fade_window(logo.show, kGraphicFadeSeconds, t)) return;
  const float op = ease_out(show_progress(logo.show, kGraphicFadeSeconds, t)) * c.clean_fade;
  if (op < 1.0f) c.animating = true;
  if (!(op > 0.0f)) return;
  const auto [W, H, s] = frame_of(canvas);
  const float xr = 0.965f * W;
  const float y = 0.05f * H;
  // Follows the left edge of what gets drawn, and the badge is placed from it. With no logo drawn,
  // or a picture still loading, it stays at xr and the badge takes the corner.
  float left = xr;

  if (logo.image && !logo.image->empty()) {
    // While the picture loads nothing stands in for it: the text would flash up and vanish.
    if (pictures) {
      const auto pic = prepared_picture(c, pictures, *logo.image, PictureFit::Logo);
      if (pic) {
        const float w = static_cast<float>(pic->width);
        canvas_blit(canvas, pic->pixels, static_cast<std::int32_t>(pic->width),
                    static_cast<std::int32_t>(pic->height), round_to_i32(xr - w), round_to_i32(y), 0.92f * op,
                    pic->has_alpha);
        left = xr - w;
      }
    }
  } else if (!logo.text.empty()) {
    const float w =
        text_draw(c, canvas, kFacePlayfairRegular, 24 * s, logo.text, xr, y, TextAlign::Right,
                  plain(0.92f * op, kWhite, true));
    left = xr - w;
  }

  // The badge tells viewers of the stream that they are watching live; the room knows.
  if (logo.live_badge && index == 1 && live.is_live) {
    const float lw = c.layouts.measure(c.text_engine, kFaceFigtreeBold, 15 * s, "LIVE");
    // The 36 units are 24 before the text (10 of padding, the 8-unit dot, a gap of 6) and 12 after
    // it.
    const float bw = 36 * s + lw;
    const float bx = left - 14 * s - bw;
    canvas_round_rect(canvas, bx, y + 2 * s, bw, 28 * s, 6 * s, kLiveRed, op);
    // The dot pulses between 0.6 and 1.0 of the badge's opacity, about once a second, since the
    // absolute sine repeats every pi / 3 seconds.
    const float a = 0.6f + 0.4f * static_cast<float>(std::fabs(std::sin(3.0 * t)));
    canvas_round_rect(canvas, bx + 10 * s, y + 12 * s, 8 * s, 8 * s, 4 * s, kWhite, a * op);
    text_draw(c, canvas, kFaceFigtreeBold, 15 * s, "LIVE", bx + 24 * s, y + 6 * s, TextAlign::Left, plain(op, kWhite));
    // The pulse depends on t alone, so without this flag the picture could be held as still and
    // the dot would freeze.
    c.animating = true;
  }
}

}  // namespace vesperine
