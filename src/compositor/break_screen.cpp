/*
 * Draws the break screen over a picture, either as a rotation of ads with a message band or,
 * without ads, as a centred message on a gradient. draw_break_screen derives one eased opacity,
 * eB, and scales every layer by it, so the parts fade together. countdown_text and ad_turn compute
 * their answers from times alone, and draw_ad paints whichever ads the turn names. Cached
 * gradients, layouts and the vignette come from the Compositor, whose ticker_height must be
 * current because the band is placed from it.
 */
#include "compositor/break_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compositor/anim.h"
#include "compositor/layers.h"
#include "model/source_key.h"

namespace vesperine {

namespace {

TextStyle plain(float opacity, Color colour, bool shadow = false) { return TextStyle{opacity, colour, shadow, false}; }

// Vignette darkening with strength k = trunc(min(1, amount) * 256); nothing at 0.
void darken_by(Compositor& c, Canvas& canvas, float amount) {
  // An amount of 0.5 gives k = 128: under a mask byte of 255 the factor is 256 - 127 = 129, and a
  // channel of 200 becomes 100.
  const int k = static_cast<int>(std::min(1.0f, amount) * 256.0f);
  if (k > 0) canvas_darken(canvas, c.vignette, k);
}

// A cached full-picture gradient blitted over the whole canvas; skipped when the
// caches were made for another size than this canvas.
void blit_gradient(Compositor& c, Canvas& canvas, Color a, Color b, float opacity) {
  const SharedPixels pixels = gradient_picture(c, a, b);
  // The blit takes its row length from the canvas, so pixels cached for another size would be read
  // with the wrong stride.
  if (!pixels || c.size_width != canvas.width || c.size_height != canvas.height) return;
  canvas_blit(canvas, *pixels, static_cast<std::int32_t>(canvas.width), static_cast<std::int32_t>(canvas.height), 0,
              0, opacity, false);
}

}  // namespace

// No end time gives no text at all, which callers use to leave the countdown out.
std::optional<std::string> countdown_text(const std::optional<double>& ends_at, double t) {
  if (!ends_at) return std::nullopt;
  const double r = *ends_at - t;
  // The negated comparison sends a NaN here as well as a time already reached.
  if (!(r > 0.0)) return std::string("Starting now");
  // Clamp before converting: a huge end time must not become an undefined integer.
  const double whole = std::min(std::ceil(r), static_cast<double>(kMaxCountdownSeconds));
  // Since the seconds were rounded up, 0.2 s left still reads 00:01 and 89.4 s reads 01:30. There
  // is no hours field; the minutes take the rest.
  const long long n = static_cast<long long>(whole);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", n / 60, n % 60);
  return std::string(text);
}

// Finds which ad is up after elapsed seconds, and whether it is still fading in over the one
// before. With a period of 10 s and 3 ads, 35 s gives count 3, slot 0 and 5 s into the turn.
// Without ads the default turn comes back, so its index must not be used.
AdTurn ad_turn(double elapsed, float ad_seconds, std::size_t n) {
  AdTurn turn;
  if (n == 0) return turn;
  // A NaN or a time before the start counts as the very beginning.
  if (!(elapsed > 0.0)) elapsed = 0.0;
  // Written so that a NaN from a damaged file also takes the minimum.
  const double period = static_cast<double>(ad_seconds) > kMinAdSeconds ? static_cast<double>(ad_seconds)
                                                                         : kMinAdSeconds;
  // The period count can exceed any integer type after a long (or damaged) break:
  // reduce it modulo n while it is still a double.
  const double count = std::floor(elapsed / period);
  const double slot = std::fmod(count, static_cast<double>(n));
  // An infinite elapsed time makes slot NaN; both comparisons then fail and the first ad is taken
  // instead of converting a NaN.
  turn.index = slot >= 0.0 && slot < static_cast<double>(n) ? static_cast<std::size_t>(slot) : 0;
  const double f = std::fmod(elapsed, period);
  // During the first period nothing came before, so the first ad does not cross-fade from the last
  // one.
  if (elapsed > period && f < kAdCrossFadeSeconds) {
    turn.fading = true;
    // Adding n before subtracting 1 keeps the unsigned value from wrapping: index 0 of 3 gives 2.
    turn.previous = (turn.index + n - 1) % n;
    turn.fade_in = static_cast<float>(f / kAdCrossFadeSeconds);
  }
  return turn;
}

bool break_screen_covers(const BreakScene& brk, int index, double t) {
  if (!placed_on(brk.place, index) || !brk.show.visible) return false;
  return opacity_weight(ease_out(show_progress(brk.show, kBreakFadeSeconds, t))) == 256;
}

void draw_ad(Compositor& c, Canvas& canvas, const AdItem& ad, float opacity, PictureCacheService* pictures,
             MediaPlayersService* players) {
  // Also rejects a NaN opacity.
  if (!(opacity > 0.0f)) return;
  const float W = static_cast<float>(canvas.width);
  const float H = static_cast<float>(canvas.height);
  const float s = unit_scale(canvas.height);
  switch (ad.kind) {
    case AdItemKind::Text: {
      const Color colour = ad.color;
      // The second gradient colour is 35% of the first, truncated per channel: 255 becomes 89.
      const Color dark{static_cast<std::uint8_t>(colour.r * 0.35f), static_cast<std::uint8_t>(colour.g * 0.35f),
                     static_cast<std::uint8_t>(colour.b * 0.35f)};
      blit_gradient(c, canvas, colour, dark, opacity);
      darken_by(c, canvas, 0.5f * opacity);
      const SharedLayout title =
          c.layouts.fitted(c.text_engine, kFacePlayfairRegular, ad.title, 0.8f * W, 0.3f * H, 82 * s, 30 * s);
      const SharedLayout body =
          c.layouts.fitted(c.text_engine, kFaceFigtreeRegular, ad.body, 0.7f * W, 0.2f * H, 38 * s, 18 * s);
      // An empty text counts as no height, whatever its layout reports, so the remaining text
      // stays centred.
      const float th = ad.title.empty() ? 0.0f : text_block_height(*title);
      const float bh = ad.body.empty() ? 0.0f : text_block_height(*body);
      // Centred in the part of the picture above the message band.
      const float y0 = ((H - 118 * s) - (th + 30 * s + bh)) / 2;
      draw_text_block(c.text_engine, canvas, *title, 0.1f * W, y0, 0.8f * W, TextAlign::Centre,
                      plain(opacity, kWhite, true));
      // The rule sits inside the 30-unit gap between title and body. At height 720 with a title of
      // 90 and a body of 60, y0 is (602 - 180) / 2 = 211, the rule starts at 311 and the body at
      // 331.
      canvas_fill_rect(canvas, 0.5f * W - 30 * s, y0 + th + 10 * s, 60 * s, 3 * s, kAmber, opacity);
      draw_text_block(c.text_engine, canvas, *body, 0.15f * W, y0 + th + 30 * s, 0.7f * W, TextAlign::Centre,
                      plain(opacity, kAdBody));
      break;
    }
    case AdItemKind::Image: {
      // Without a picture service, or when no picture comes back, the ad is plain black.
      const auto pic = pictures ? prepared_picture(c, pictures, ad.path, PictureFit::Cover) : nullptr;
      // A full-opacity picture covering the canvas replaces every pixel: the black under it would be wasted work.
      const bool covers = pic && opacity_weight(opacity) == 256 && pic->width == canvas.width &&
                          pic->height == canvas.height;
      if (!covers) canvas_fill_rect(canvas, 0, 0, W, H, kBlack, opacity);
      if (pic) {
        // Source alpha is ignored, and the covers test depends on that: if alpha counted, the
        // skipped black would be missing under transparent pixels.
        canvas_blit(canvas, pic->pixels, static_cast<std::int32_t>(pic->width), static_cast<std::int32_t>(pic->height),
                    0, 0, opacity, false);
      }
      break;
    }
    case AdItemKind::Video:
      // Painted first, so the turn stays black when there are no players.
      canvas_fill_rect(canvas, 0, 0, W, H, kBlack, opacity);
      // A video ad loops and plays its sound during its turn.
      if (players)
        draw_full_source(c, canvas, SourceKey::video(ad.path, true, true).str(), plain_placement(opacity), players);
      break;
  }
}

// Returns the opacity the screen was drawn with, or 0 when nothing was drawn.
float draw_break_screen(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t,
                        PictureCacheService* pictures, MediaPlayersService* players) {
  const BreakScene& brk = live.brk;
  if (!placed_on(brk.place, index) || !in_fade_window(brk.show, kBreakFadeSeconds, t)) return 0.0f;
  // The countdown and the ad rotation move every tick while the screen is up.
  c.animating = true;
  // The curve is applied to falling progress too, so fading out starts slowly: 0.2 s after hiding,
  // progress 0.75 still gives 0.984, and 0.4 s gives 0.875.
  const float eB = ease_out(show_progress(brk.show, kBreakFadeSeconds, t));
  if (!(eB > 0.0f)) return 0.0f;
  const float W = static_cast<float>(canvas.width);
  const float H = static_cast<float>(canvas.height);
  const float s = unit_scale(canvas.height);
  // A clip left by an earlier layer would otherwise cut the screen.
  canvas_set_clip(canvas, 0, 0, W, H);
  const std::optional<std::string> countdown = countdown_text(brk.ends_at, t);

  if (!brk.ads.empty()) {
    const std::size_t n = brk.ads.size();
    const AdTurn turn = ad_turn(t - brk.show.t0, brk.ad_seconds, n);
    if (turn.fading) {
      // The outgoing ad goes first at the full eB and the incoming one is blended over it; in the
      // opposite order the old ad would hide the new one. At fade_in 0.5 the new ad is drawn at
      // 0.875 of eB.
      draw_ad(c, canvas, brk.ads[turn.previous], eB, pictures, players);
      draw_ad(c, canvas, brk.ads[turn.index], eB * ease_out(turn.fade_in), pictures, players);
    } else {
      draw_ad(c, canvas, brk.ads[turn.index], eB, pictures, players);
    }

    // The message band sits directly above the ticker strip and moves with it.
    const float bt = H - 118 * s - c.ticker_height;
    // This shading is 60 units high and ends exactly at the band's top edge, so both must move
    // with bt.
    canvas_vertical_gradient(canvas, 0, bt - 60 * s, W, 60 * s, kBlack, kBlack, 0.0f, 0.55f * eB);
    canvas_fill_rect(canvas, 0, bt, W, 118 * s, kInk, 0.88f * eB);
    canvas_fill_rect(canvas, 0, bt, W, 4 * s, kAmber, eB);
    draw_cached_text(c.layouts, c.text_engine, canvas, kFacePlayfairRegular, 42 * s, brk.message, 0.05f * W,
                     bt + 16 * s, TextAlign::Left, plain(eB, kWhite));
    draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeRegular, 22 * s, brk.sub, 0.05f * W, bt + 72 * s,
                     TextAlign::Left, plain(eB, kBandSubLine));

    if (countdown) {
      // Measured with the same face and size as the countdown drawn below; change them together or
      // the text no longer fits its pill.
      const float tw = c.layouts.measure(c.text_engine, kFaceFigtreeBold, 36 * s, *countdown);
      // Leaves 22 units on each side of the text and pins the right edge at 95% of the width. With
      // s = 1, W = 1280 and a text 100 wide, pw is 144 and px 1072.
      const float pw = 44 * s + tw;
      const float px = 0.95f * W - pw;
      canvas_round_rect(canvas, px, bt + 30 * s, pw, 62 * s, 31 * s, kAmber, eB);
      draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeSemiBold, 16 * s, "BACK IN", px + pw / 2,
                       bt + 10 * s, TextAlign::Centre, plain(eB, kBandSubLine));
      draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeBold, 36 * s, *countdown, px + pw / 2,
                       bt + 38 * s, TextAlign::Centre, plain(eB, kInk));
    }

    // A single ad gets no position dots.
    if (n > 1) {
      const float mid = static_cast<float>(n - 1) / 2.0f;
      for (std::size_t k = 0; k < n; ++k) {
        // Dots are 18 units apart and 8 wide; taking off half a dot centres the row. Three dots at
        // s = 1 start at W / 2 - 22, W / 2 - 4 and W / 2 + 14.
        const float x = W / 2 + (static_cast<float>(k) - mid) * 18 * s - 4 * s;
        // turn.index is already the incoming ad during a cross-fade, so the highlight moves as the
        // fade begins.
        const bool on = k == turn.index;
        canvas_round_rect(canvas, x, bt - 22 * s, 8 * s, 8 * s, 4 * s, on ? kAmber : kWhite, on ? eB : 0.5f * eB);
      }
    }
  } else {
    blit_gradient(c, canvas, kDefaultGradientA, kDefaultGradientB, eB);
    darken_by(c, canvas, 0.6f * eB);
    draw_cached_text(c.layouts, c.text_engine, canvas, kFacePlayfairRegular, 84 * s, brk.message, 0.5f * W, 0.3f * H,
                     TextAlign::Centre, plain(eB, kWhite, true));
    const SharedLayout sub =
        c.layouts.fitted(c.text_engine, kFaceFigtreeRegular, brk.sub, 0.7f * W, 0.15f * H, 32 * s, 16 * s);
    // Starts 120 units below the top of the message: at height 720 the message is at 216 and this
    // text at 336.
    draw_text_block(c.text_engine, canvas, *sub, 0.15f * W, 0.3f * H + 120 * s, 0.7f * W, TextAlign::Centre,
                    plain(0.9f * eB, kBreakSubLine));
    // Once the end time has passed this still draws, showing the "Starting now" text.
    if (countdown) {
      draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeBold, 96 * s, *countdown, 0.5f * W, 0.58f * H,
                       TextAlign::Centre, plain(eB, kAmber));
    }
  }
  return eB;
}

}  // namespace vesperine
