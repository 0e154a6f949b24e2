#include "compositor/render_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "compositor/anim.h"
#include "compositor/break_screen.h"
#include "compositor/layers.h"

namespace vesperine {

namespace {

// Vignette strengths of the layouts (mask byte m darkens by m * k >> 8).
constexpr int kFullVignette = 166;
constexpr int kLowerThirdVignette = 102;
constexpr int kSidePanelVignette = 128;  // half the mask

float cube(float x) { return x * x * x; }

// Linear progress of a 0.5 s switch (clear view, black): 2 * (t - t0), clamped.
float half_second_progress(double t, double t0) { return static_cast<float>(clamp01((t - t0) / 0.5)); }

float text_presence(const std::optional<Slide>& slide) {
  return slide.has_value() && slide->kind != SlideKind::Media ? 1.0f : 0.0f;
}

void blit_full(Canvas& canvas, const Compositor& compositor, const SharedPixels& picture, float opacity) {
  canvas_blit(canvas, *picture, static_cast<std::int32_t>(compositor.size_width),
              static_cast<std::int32_t>(compositor.size_height), 0, 0, opacity, false);
}

// Placements of the previous and the new layer at eased progress e of a transition.
struct TransitionPlacements {
  LayerPlacement previous;
  LayerPlacement next;
};
TransitionPlacements background_placements(Transition transition, float e, float W, float H) {
  TransitionPlacements p{plain_placement(), plain_placement()};
  switch (transition) {
    case Transition::Cut:
      break;
    case Transition::Fade:
      p.next.opacity = e;
      break;
    case Transition::Push:
      p.previous.dx = -e * W;
      p.next.dx = (1.0f - e) * W;
      break;
    case Transition::Rise:
      p.previous.dy = -0.03f * H * e;
      p.next.dy = 0.06f * H * (1.0f - e);
      p.next.opacity = e;
      break;
    case Transition::Wipe:
      p.previous = LayerPlacement{1, e * W, W, 0, 0, 1};
      p.next = LayerPlacement{1, 0, e * W, 0, 0, 1};
      break;
  }
  return p;
}
// Slides cross-fade both ways, each scaled by the clear-view factor g.
TransitionPlacements slide_placements(Transition transition, float e, float W, float H, float g) {
  TransitionPlacements p{plain_placement(g), plain_placement(g)};
  switch (transition) {
    case Transition::Cut:
      break;
    case Transition::Fade:
      p.previous.opacity = (1.0f - e) * g;
      p.next.opacity = e * g;
      break;
    case Transition::Push:
      p.previous.dx = -e * W;
      p.next.dx = (1.0f - e) * W;
      break;
    case Transition::Rise:
      p.previous.dy = -0.03f * H * e;
      p.previous.opacity = (1.0f - e) * g;
      p.next.dy = 0.06f * H * (1.0f - e);
      p.next.opacity = e * g;
      break;
    case Transition::Wipe:
      p.previous = LayerPlacement{1, e * W, W, 0, 0, g};
      p.next = LayerPlacement{1, 0, e * W, 0, 0, g};
      break;
  }
  return p;
}

}  // namespace

void render_output(Compositor& c, Canvas& canvas, const LiveState& live, int index, double t,
                   PictureCacheService* pictures, MediaPlayersService* players) {
  if (index != 0 && index != 1) return;
  const std::uint32_t width = canvas.width, height = canvas.height;
  const auto W = static_cast<float>(width), H = static_cast<float>(height);
  const float s = unit_scale(height);

  // 1. Size caches: every cached buffer is made for one picture size.
  if (width != c.size_width || height != c.size_height) {
    c.size_width = width;
    c.size_height = height;
    c.vignette = vignette_mask(width, height);
    c.gradients.clear();
    c.prepared.clear();
  }

  // 2. Clear to opaque black. Nothing is drawn before the background, so the
  // clear waits for it: a lone background that replaces every pixel makes it
  // unnecessary (the layer then writes alpha 255 itself).
  canvas_clear_clip(canvas);
  c.clear_pending = true;

  // 3. Camera framing copy.
  if (!(c.cam_adjust == live.cam_adjust)) c.cam_adjust = live.cam_adjust;

  // "Same picture" draws both outputs from the screen's record; graphics keep their own flags.
  const OutputLive& o = live.outputs[live.mirror ? 0 : static_cast<std::size_t>(index)];
  const Look& look = o.look;

  // 4. Factors of this render. What moves from here to the slide layer is
  // told apart from what moved before (the kept base layers need stillness).
  const bool moving_before = c.animating;
  c.animating = false;
  const float xc = half_second_progress(t, o.clean_t0);
  const float g = o.clean ? cube(1.0f - xc) : 1.0f - cube(1.0f - xc);
  if (2.0 * (t - o.clean_t0) < 1.0) c.animating = true;

  const float pip_in = ease_out((t - o.pip_t0) / kPipFadeSeconds);
  if (pip_in < 1.0f) c.animating = true;

  const bool side_by_side = o.pip.has_value() && o.pip_layout == PipLayout::Side;

  const double xs = (t - o.slide_t0) / kTransitionSeconds;
  const bool slide_running = xs < 1.0 && o.transition != Transition::Cut;
  float v_text = text_presence(o.slide);
  if (slide_running) {
    const float prev = text_presence(o.prev_slide);
    v_text = prev + (v_text - prev) * ease_out(xs);
  }
  const float v = v_text * g;

  c.text_region = TextRegion{0.0f, 0.0f, W, H};
  c.transparent_text = look.layout == SlideLayout::Transparent;

  // A fully faded-in break screen replaces every pixel drawn before it: the
  // layers under it only register their live sources and keep their pictures.
  const bool hidden = c.skip_hidden_layers && break_screen_covers(live.brk, index, t);
  c.layers_hidden = hidden;

  // 6. Reservations at the bottom: ticker strip, then the captions above it
  // (the layers below the graphics read them only in the slide layer).
  c.ticker_height = 0.0f;
  if (placed_on(live.ticker.place, index) && in_fade_window(live.ticker.show, kGraphicFadeSeconds, t))
    c.ticker_height = 44.0f * s * ease_out(show_progress(live.ticker.show, kGraphicFadeSeconds, t));
  c.caption_height = 0.0f;
  const Caption& cap = live.caption;
  if (placed_on(cap.place, index) && (cap.auto_clear <= 0.0f || t - cap.last_t < cap.auto_clear + 0.4) &&
      cap.show.visible && !cap.lines.empty()) {
    if (const auto layout = caption_layout(c, cap, W, s))
      c.caption_height = text_block_height(*layout) + 22.0f * s + 12.0f * s;
  }
  c.text_bottom = H - 26.0f * s - c.ticker_height - c.caption_height;
  c.slide_top = H;

  // The base layers (5, 7, 8, 9) are copied when a kept base was drawn from
  // the same inputs and nothing in them moves now: every time-dependent step
  // of theirs is settled then, and settled steps draw the same pixels.
  const bool slide_reads_reservations = look.layout == SlideLayout::LowerThird ||
                                        (o.slide && o.slide->kind == SlideKind::Lyrics) ||
                                        (o.prev_slide && o.prev_slide->kind == SlideKind::Lyrics);
  const float key_ticker = slide_reads_reservations ? c.ticker_height : 0.0f;
  const float key_bottom = slide_reads_reservations ? c.text_bottom : 0.0f;
  const bool background_running = (t - o.bg_t0) / kTransitionSeconds < 1.0 && o.prev_background.has_value() &&
                                  o.transition != Transition::Cut;
  auto same_inputs = [&](const BaseLayers& b) {
    return b.valid && b.width == width && b.height == height && b.hidden == hidden &&
           b.prepared_generation == c.prepared_generation && b.ticker_height == key_ticker &&
           b.text_bottom == key_bottom && b.pixels.size() == canvas.pixels.size() && b.output == o;
  };
  const BaseLayers* kept = nullptr;
  if (c.reuse_bases && !c.animating && !slide_running && !background_running) {
    for (const BaseLayers& b : c.bases)
      if (same_inputs(b)) kept = &b;
  }
  if (kept != nullptr) {
    std::memcpy(canvas.pixels.data(), kept->pixels.data(), canvas.pixels.size());
    c.clear_pending = false;
    c.slide_top = kept->slide_top;
  } else {
    // 5. Background.
    const bool side_layout = look.layout == SlideLayout::SideLeft || look.layout == SlideLayout::SideRight;
    if (side_by_side) {
      settle_clear(c, canvas);
      if (!hidden) blit_full(canvas, c, gradient_picture(c, kSideBackdropA, kSideBackdropB), 1.0f);
      const float pw = 0.475f * W, ph = pw * 9.0f / 16.0f, gap = 0.017f * W;
      const float xl = (W - 2.0f * pw - gap) / 2.0f, xr = xl + pw + gap;
      const float y = (H - ph) / 2.0f - 0.04f * H;
      if (!hidden) canvas_fill_rect(canvas, xl - 2.0f, y - 2.0f, pw + 4.0f, ph + 4.0f, kWhite, 0.18f);
      draw_source_box(c, canvas, o.background, xl, y, pw, ph, 1.0f, pictures, players);
      if (!hidden) canvas_fill_rect(canvas, xr - 2.0f, y - 2.0f, pw + 4.0f, ph + 4.0f, kWhite, 0.18f * pip_in);
      draw_source_box(c, canvas, *o.pip, xr, y, pw, ph, pip_in, pictures, players);
    } else if (side_layout && v > 0.0f) {
      settle_clear(c, canvas);
      if (v < 1.0f) c.animating = true;
      if (!hidden) {
        blit_full(canvas, c, gradient_picture(c, kDefaultGradientA, kDefaultGradientB), 1.0f);
        canvas_darken(canvas, c.vignette, kSidePanelVignette);
      }
      const float e1 = ease_out(std::min(v, 1.0f));
      const float panel = 0.42f * W;
      float b, text_x;
      if (look.layout == SlideLayout::SideLeft) {
        b = panel * e1;
        text_x = b - panel;
        draw_source_box(c, canvas, o.background, b, 0.0f, W - b, H, 1.0f, pictures, players);
      } else {
        b = W - panel * e1;
        text_x = b;
        draw_source_box(c, canvas, o.background, 0.0f, 0.0f, b, H, 1.0f, pictures, players);
      }
      if (!hidden) canvas_fill_rect(canvas, b - 2.0f, 0.0f, 4.0f, H, kAmber, e1);
      c.text_region = TextRegion{text_x, 0.0f, panel, H};
    } else {
      const double xb = (t - o.bg_t0) / kTransitionSeconds;
      if (xb < 1.0 && o.prev_background.has_value() && o.transition != Transition::Cut) {
        settle_clear(c, canvas);
        c.animating = true;
        const TransitionPlacements p = background_placements(o.transition, ease_out(xb), W, H);
        draw_background_layer(c, canvas, *o.prev_background, p.previous, t, look.slow_zoom, o.bg_t0 - 30.0, pictures,
                              players);
        draw_background_layer(c, canvas, o.background, p.next, t, look.slow_zoom, o.bg_t0, pictures, players);
      } else {
        draw_background_layer(c, canvas, o.background, plain_placement(), t, look.slow_zoom, o.bg_t0, pictures,
                              players);
      }
    }
    settle_clear(c, canvas);  // the background drew nothing, or not over every pixel

    // 7. Picture effects of the layout.
    if (!side_by_side && !hidden) {
      switch (look.layout) {
        case SlideLayout::Full:
          if (v > 0.0f && look.dim > 0.0f && look.vignette) {
            canvas_dim_and_darken(canvas, v * look.dim, c.vignette, kFullVignette);
          } else {
            if (v > 0.0f && look.dim > 0.0f) canvas_fill_rect(canvas, 0.0f, 0.0f, W, H, kBlack, v * look.dim);
            if (look.vignette) canvas_darken(canvas, c.vignette, kFullVignette);
          }
          break;
        case SlideLayout::LowerThird:
          if (look.vignette) canvas_darken(canvas, c.vignette, kLowerThirdVignette);
          break;
        case SlideLayout::Cover:
          if (v > 0.0f) blit_full(canvas, c, gradient_picture(c, kDefaultGradientA, kDefaultGradientB), v);
          if (look.vignette) {
            const int k = static_cast<int>(std::min(1.0f, std::max(v, 0.0f) * 0.65f) * 256.0f);
            if (k > 0) canvas_darken(canvas, c.vignette, k);
          }
          break;
        case SlideLayout::Transparent:
        case SlideLayout::SideLeft:
        case SlideLayout::SideRight:
          break;
      }
    }

    // 8. Corner second source.
    if (o.pip.has_value() && o.pip_layout == PipLayout::Corner) {
      // A NaN size from a damaged file draws the smallest box.
      const float fraction = std::isnan(o.pip_size) ? 0.2f : std::clamp(o.pip_size, 0.2f, 0.55f);
      const float size = fraction * W, ph = size * 9.0f / 16.0f, margin = 0.03f * W;
      const bool right = (o.pip_corner % 2) == 1;
      const float x = right ? W - size - margin : margin;
      const float y = o.pip_corner >= 2 ? H - ph - 0.2f * H : 0.12f * H;
      const float b = std::max(2.0f, 4.0f * s);
      auto shadow_and_border = [&] {
        round_rect_fast(canvas, x - b + 8.0f * s, y - b + 10.0f * s, size + 2.0f * b, ph + 2.0f * b, 10.0f * s, kBlack,
                        0.4f * pip_in);
        round_rect_fast(canvas, x - b, y - b, size + 2.0f * b, ph + 2.0f * b, 8.0f * s, kWhite, 0.95f * pip_in);
      };
      if (hidden) {
        draw_source_box(c, canvas, *o.pip, x, y, size, ph, pip_in, pictures, players);
      } else if (opacity_weight(pip_in) < 256) {
        shadow_and_border();
        draw_source_box(c, canvas, *o.pip, x, y, size, ph, pip_in, pictures, players);
      } else {
        // A fully faded-in source replaces every pixel of its box, so the frame
        // under it is drawn around the box first and inside it only when the
        // source drew nothing: the same picture without blending the frame
        // twice under a whole second picture.
        const CanvasClip whole = canvas.clip;
        const std::int32_t bx0 = std::clamp(round_to_i32(x), whole.x0, whole.x1);
        const std::int32_t bx1 = std::clamp(round_to_i32(x + size), bx0, whole.x1);
        const std::int32_t by0 = std::clamp(round_to_i32(y), whole.y0, whole.y1);
        const std::int32_t by1 = std::clamp(round_to_i32(y + ph), by0, whole.y1);
        for (const CanvasClip around : {CanvasClip{whole.x0, whole.y0, whole.x1, by0}, CanvasClip{whole.x0, by1, whole.x1, whole.y1},
                                        CanvasClip{whole.x0, by0, bx0, by1}, CanvasClip{bx1, by0, whole.x1, by1}}) {
          if (around.x0 >= around.x1 || around.y0 >= around.y1) continue;
          canvas.clip = around;
          shadow_and_border();
        }
        canvas.clip = whole;
        if (!draw_source_box_covering(c, canvas, *o.pip, x, y, size, ph, pip_in, pictures, players) && bx0 < bx1 &&
            by0 < by1) {
          canvas.clip = CanvasClip{bx0, by0, bx1, by1};
          shadow_and_border();
          canvas.clip = whole;
        }
      }
      if (look.layout == SlideLayout::Full || look.layout == SlideLayout::Cover ||
          look.layout == SlideLayout::Transparent) {
        const float w_cut = (0.045f * W + size) * pip_in;
        c.text_region = right ? TextRegion{0.0f, 0.0f, W - w_cut, H} : TextRegion{w_cut, 0.0f, W - w_cut, H};
      }
    }

    // 9. Slide layer.
    if (g > 0.0f) {
      if (slide_running) {
        c.animating = true;
        const TransitionPlacements p = slide_placements(o.transition, ease_out(xs), W, H, g);
        if (o.prev_slide) draw_slide(c, canvas, *o.prev_slide, look, look.layout, p.previous, pictures, players);
        if (o.slide) draw_slide(c, canvas, *o.slide, look, look.layout, p.next, pictures, players);
      } else if (o.slide) {
        draw_slide(c, canvas, *o.slide, look, look.layout, plain_placement(g), pictures, players);
      }
      canvas_clear_clip(canvas);
    }
    if (c.reuse_bases && !c.animating) {
      BaseLayers& b = c.bases[static_cast<std::size_t>(index)];
      b.valid = true;
      b.output = o;
      b.ticker_height = key_ticker;
      b.text_bottom = key_bottom;
      b.hidden = hidden;
      b.prepared_generation = c.prepared_generation;
      b.width = width;
      b.height = height;
      b.slide_top = c.slide_top;
      b.pixels.assign(canvas.pixels.begin(), canvas.pixels.end());
    }
  }
  canvas_clear_clip(canvas);
  c.animating = c.animating || moving_before;
  c.layers_hidden = false;

  // 10. Break screen.
  float break_opacity = 0.0f;
  if (placed_on(live.brk.place, index)) {
    break_opacity = draw_break_screen(c, canvas, live, index, t, pictures, players);
    canvas_clear_clip(canvas);
  }
  if (break_opacity > 0.0f) c.slide_top = H;  // the slide is covered

  // 11.-12. On-air graphics.
  c.graphics_fade = (1.0f - break_opacity) * g;
  c.clean_fade = g;
  if (placed_on(live.title.place, index)) draw_title_card(c, canvas, live, index, t);
  if (placed_on(live.lower_third.place, index)) draw_lower_third(c, canvas, live, index, t);
  if (placed_on(live.ticker.place, index)) draw_ticker(c, canvas, live, index, t);
  if (placed_on(live.caption.place, index)) draw_captions(c, canvas, live, index, t);
  c.graphics_fade = 1.0f;
  if (placed_on(live.logo.place, index)) draw_logo(c, canvas, live, index, t, pictures);

  // 13. Black covers everything, the break screen, ticker and logo included.
  c.clean_fade = 1.0f;
  const float xk = half_second_progress(t, o.black_t0);
  const float black = o.black ? 1.0f - cube(1.0f - xk) : cube(1.0f - xk);
  if (2.0 * (t - o.black_t0) < 1.0) c.animating = true;
  if (black > 0.0f) {
    canvas_clear_clip(canvas);
    canvas_fill_rect(canvas, 0.0f, 0.0f, W, H, kBlack, black);
  }

  // 14.
  canvas_clear_clip(canvas);
}

// ---- The compositor thread's renderer ----

namespace {

class CompositorRenderer final : public OutputRenderer {
 public:
  CompositorRenderer() : compositor_(compositor_new()), canvases_{Canvas(0, 0), Canvas(0, 0)} {}

  void resize(std::uint32_t width, std::uint32_t height) override {
    for (auto& canvas : canvases_) canvas = Canvas(width, height);
    for (auto& kept : kept_) kept = Kept{};
  }

  void begin_render() override {
    compositor_.animating = false;
    compositor_.wanted_sources.clear();
  }

  void render_output(int index, const LiveState& live, double t_s, PictureCacheService* pictures,
                     MediaPlayersService* players) override {
    if (index != 0 && index != 1) return;
    Canvas& canvas = canvases_[static_cast<std::size_t>(index)];
    Kept& kept = kept_[static_cast<std::size_t>(index)];
    kept.unchanged = false;
    if (canvas.width == 0 || canvas.height == 0) return;
    // A picture with nothing moving in it stays as it is until the state
    // changes: the screen under a scrolling ticker on the stream is not drawn
    // again on every tick.
    if (kept.held && kept.still && live == kept.live) {
      kept.unchanged = true;
      return;
    }
    const bool moving_before = compositor_.animating;
    compositor_.animating = false;
    vesperine::render_output(compositor_, canvas, live, index, t_s, pictures, players);
    kept.still = !compositor_.animating;
    compositor_.animating = compositor_.animating || moving_before;
    kept.held = true;
    if (kept.still && !(kept.live == live)) kept.live = live;
  }

  bool animating() const override { return compositor_.animating; }
  std::set<std::string>& wanted_sources() override { return compositor_.wanted_sources; }

  std::span<const std::uint8_t> pixels(int index) const override {
    if (index != 0 && index != 1) return {};
    return canvases_[static_cast<std::size_t>(index)].pixels;
  }

  bool unchanged(int index) const override {
    return (index == 0 || index == 1) && kept_[static_cast<std::size_t>(index)].unchanged;
  }

  // A moving picture is handed over whole (the next render writes every pixel
  // of whatever buffer it gets); a still one is kept for the renders after it.
  bool take_pixels(int index, std::vector<std::uint8_t>& into) override {
    if (index != 0 && index != 1) return false;
    Canvas& canvas = canvases_[static_cast<std::size_t>(index)];
    Kept& kept = kept_[static_cast<std::size_t>(index)];
    if (kept.still || into.size() != canvas.pixels.size()) return false;
    std::swap(into, canvas.pixels);
    kept.held = false;
    return true;
  }

  void redraw_next() override {
    for (auto& kept : kept_) kept.held = false;
  }

 private:
  // What each canvas holds, compositor thread only.
  struct Kept {
    bool held = false;       // the canvas holds the picture of the last render
    bool still = false;      // nothing moved in that render
    bool unchanged = false;  // the last render_output left the picture as it was
    LiveState live;          // the state of that render, kept while still
  };

  Compositor compositor_;
  std::array<Canvas, 2> canvases_;
  std::array<Kept, 2> kept_;
};

}  // namespace

std::unique_ptr<OutputRenderer> make_output_renderer() { return std::make_unique<CompositorRenderer>(); }

RendererFactory output_renderer_factory() {
  return [] { return make_output_renderer(); };
}

}  // namespace vesperine
