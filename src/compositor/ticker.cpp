/*
 * Draws the scrolling strip from the state and the time alone, keeping no position between frames.
 * draw_ticker slides the strip up, takes the scroll offset from the two sums above it, repeats the
 * text across the width and paints the label last.
 */
#include "compositor/ticker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "compositor/anim.h"
#include "compositor/layers.h"

namespace vesperine {

double ticker_speed(float speed, float s) {
  // Written so that a NaN speed from a damaged file takes the floor too.
  const float v = speed > kTickerMinSpeed ? speed : kTickerMinSpeed;
  return static_cast<double>(v) * static_cast<double>(s);
}

double ticker_offset(double t, double t0, double pixels_per_second, double item_width) {
  // At 60 pixels per second after 25 seconds, 1500 modulo a width of 400 gives 300.
  return std::fmod((t - t0) * pixels_per_second, item_width);
}

void draw_ticker(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t) {
  const Ticker& tk = live.ticker;
  if (!placed_on(tk.place, index) || !in_fade_window(tk.show, kGraphicFadeSeconds, t)) return;
  c.animating = true;  // it scrolls as long as the strip is on the picture
  const float e = ease_out(show_progress(tk.show, kGraphicFadeSeconds, t));
  if (!(e > 0.0f)) return;
  const float W = static_cast<float>(canvas.width);
  const float H = static_cast<float>(canvas.height);
  const float s = unit_scale(canvas.height);
  const float strip = 44 * s;
  // The strip rises from below the picture's edge as e goes from 0 to 1.
  const float y = H - strip * e;
  const float fade = c.clean_fade;

  canvas_fill_rect(canvas, 0, y, W, strip, kInk, 0.92f * fade);
  const float lw = c.layouts.measure(c.text_engine, kFaceFigtreeBold, 17 * s, kTickerLabel);
  const float lb = lw + 36 * s;

  canvas_set_clip(canvas, lb, y, W, y + strip);
  const std::string item = tk.text + "        ";
  // The floor of one pixel keeps fmod from dividing by zero and the loop below moving forward.
  const double iw = std::max(c.layouts.measure(c.text_engine, kFaceFigtreeSemiBold, 21 * s, item), 1.0f);
  const double o = ticker_offset(t, tk.show.t0, ticker_speed(tk.speed, s), iw);
  const TextStyle style{fade, kTickerText, false, false};
  // A NaN offset (a damaged time) fails the comparison and draws no text.
  for (double x = static_cast<double>(lb + 20 * s) - o; x < static_cast<double>(W); x += iw) {
    draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeSemiBold, 21 * s, item, static_cast<float>(x),
                     y + 10 * s, TextAlign::Left, style);
  }
  canvas_set_clip(canvas, 0, 0, W, H);

  // Painted after the text, once the clip is reset, since the label lies left of the clipped area.
  canvas_fill_rect(canvas, 0, y, lb, strip, tk.color, fade);
  draw_cached_text(c.layouts, c.text_engine, canvas, kFaceFigtreeBold, 17 * s, kTickerLabel, lb / 2, y + 12 * s,
                   TextAlign::Centre, TextStyle{fade, kInk, false, false});
}

}  // namespace vesperine
