/*
 * Draws one slide at a given placement. draw_slide sets the clip and picks one of three paths: a
 * picture or video, a box along the lower third, or text centred in the region held in the
 * Compositor. Both text paths get a fitted layout from the shared cache, measure its height,
 * derive the vertical position from that, then paint box before text. The region, text bottom,
 * ticker height and caption height are read from the Compositor, so they must be current before
 * the call; the lower third writes slide_top back for the graphic above it.
 */
#include "compositor/slide_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compositor/anim.h"
#include "compositor/layers.h"
#include "model/source_key.h"

namespace vesperine {

namespace {

// The lines of a text split at line feeds, each without a "\r" before its break;
// a final line break adds no empty line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. There is always at least one
  // entry, as an empty text gives one empty line. "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
    if (text.empty()) break;
  }
  return lines;
}

// Block height of a text that may be empty: an empty text takes no room.
float block_height(const TextLayout& layout, std::string_view text) {
  return text.empty() ? 0.0f : text_block_height(layout);
}

// Canvas width and height in pixels, and the unit scale by which the fixed sizes below are
// multiplied.
struct SlideFrame {
  float W;
  float H;
  float s;
};

void draw_media_slide(Compositor& c, Canvas& canvas, const Slide& slide, const LayerPlacement& pl,
                      PictureCacheService* pictures, MediaPlayersService* players) {
  const float W = static_cast<float>(canvas.width);
  const float H = static_cast<float>(canvas.height);
  // The slide hides what lies under it and moves with the placement.
  if (!c.layers_hidden) canvas_fill_rect(canvas, pl.dx, pl.dy, W, H, kBlack, pl.opacity);
  // A media slide with nothing chosen stays plain black.
  if (!slide.media) return;
  const MediaRef& media = *slide.media;
  if (media.kind == MediaRefKind::Image) {
    if (!pictures) return;
    const auto pic = prepared_picture(c, pictures, media.path, PictureFit::Contain);
    // The picture is asked for before this test, so a hidden slide still requests it and only the
    // drawing is skipped.
    if (!pic || c.layers_hidden) return;
    // The picture is centred at its own size: 960 by 720 on a 1280 by 720 canvas starts at x =
    // (1280 - 960) / 2 = 160.
    const float w = static_cast<float>(pic->width);
    const float h = static_cast<float>(pic->height);
    canvas_blit(canvas, pic->pixels, static_cast<std::int32_t>(pic->width), static_cast<std::int32_t>(pic->height),
                round_to_i32(pl.dx + (W - w) / 2), round_to_i32(pl.dy + (H - h) / 2), pl.opacity, pic->has_alpha);
  } else if (players) {
    // Called even while layers are hidden, unlike the picture's blit above.
    draw_full_source(c, canvas, SourceKey::video(media.path, media.looping, media.sound).str(), pl, players);
  }
}

void draw_region_text(Compositor& c, Canvas& canvas, const Slide& slide, const Look& look, const LayerPlacement& pl,
                      const TextStyle& style, const SlideFrame& fr) {
  const float s = fr.s;
  const float op = pl.opacity;
  const float rx = c.text_region.x + pl.dx;
  const float ry = c.text_region.y + pl.dy;
  const float rw = c.text_region.w;
  const float rh = c.text_region.h;
  const float f = std::clamp(look.size, 0.5f, 1.8f);
  // The column takes 84% of the region, leaving 8% free at each side.
  const float tw = 0.84f * rw;
  const float tl = rx + 0.08f * rw;
  const float cx = rx + rw / 2;
  const int face = slide_face(look.font);
  // Must be called before the text is drawn, since it paints over what is there. It is centred on
  // the region whatever the column's width.
  auto box = [&](float bw, float y, float h) {
    if (look.boxed) canvas_round_rect(canvas, rx + (rw - bw) / 2, y, bw, h, 18 * s, kBlack, 0.5f * op);
  };
  LayoutCache& cache = c.layouts;
  TextEngine& engine = c.text_engine;

  switch (slide.kind) {
    case SlideKind::Scripture: {
      // The reference stops growing at a factor of 1.3, so at 1.8 it is 39 units rather than 54.
      // Its size and the gap are then taken off the height offered to the passage.
      const float rs = std::min(f, 1.3f) * 30 * s;
      const SharedLayout layout = cache.fitted(engine, face, slide.text, tw, 0.74f * rh - rs - 22 * s, 64 * s * f, 22 * s);
      const float bh = block_height(*layout, slide.text);
      const float total = bh + 22 * s + 1.2f * rs;
      // Passage, gap and reference are centred as one block, then raised by 2% of the region's
      // height, 14.4 pixels for 720.
      const float y = ry + (rh - total) / 2 - 0.02f * rh;
      // 34 units of padding above and below, 40 at each side. The 40% minimum keeps the box from
      // shrinking to a very short passage.
      box(80 * s + std::max(widest_line(*layout), 0.4f * rw), y - 34 * s, 68 * s + total);
      draw_text_block(engine, canvas, *layout, tl, y, tw, TextAlign::Centre, style);
      const float y_r = y + bh + 22 * s;
      // The bar marks the reference's place even when there is none.
      canvas_fill_rect(canvas, cx - 24 * s, y_r - 8 * s, 48 * s, 2 * std::max(s, 1.0f), kAmber, 0.9f * op);
      draw_cached_text(cache, engine, canvas, kFaceFigtreeSemiBold, rs, slide.caption, cx, y_r, TextAlign::Centre,
                       TextStyle{op, kAmber, style.shadow, style.outline});
      break;
    }
    case SlideKind::Lyrics: {
      const bool upper = look.uppercase_lyrics;
      const SharedLayout layout = cache.fitted(engine, face, slide.text, tw, 0.72f * rh, 66 * s * f, 24 * s, upper);
      const float bh = block_height(*layout, slide.text);
      // Only the lyrics are centred; the credit has its own place near the region's bottom and
      // does not shift them.
      const float y = ry + (rh - bh) / 2;
      box(80 * s + widest_line(*layout), y - 30 * s, 60 * s + bh);
      draw_text_block(engine, canvas, *layout, tl, y, tw, TextAlign::Centre, style);
      if (!slide.caption.empty()) {
        // The ticker's strip and the captions' box above it are kept free: the
        // credit would be lost under them.
        draw_cached_text(cache, engine, canvas, kFaceFigtreeRegular, 18 * s, slide.caption, cx,
                         ry + rh - 44 * s - c.ticker_height - c.caption_height, TextAlign::Centre,
                         TextStyle{0.55f * op, style.colour, false, false});
      }
      break;
    }
    case SlideKind::Announcement:
    case SlideKind::Title: {
      const bool title = slide.kind == SlideKind::Title;
      const HeadingBody parts = split_heading_body(slide.text);
      const float hs = (title ? 96.0f : 74.0f) * s * f;
      const float bs = (title ? 40.0f : 38.0f) * s * f;
      // Heading and body faces are fixed; the look's font does not apply.
      const SharedLayout head = cache.fitted(engine, kFacePlayfairRegular, parts.heading, tw, 0.4f * rh, hs, 28 * s);
      // Wrapped to 90% of the column but drawn centred in the full one, so the body stays narrower
      // than the heading may be.
      const SharedLayout body =
          cache.fitted(engine, kFaceFigtreeRegular, parts.body, 0.9f * tw, 0.35f * rh, bs, 18 * s);
      // Without a body the gap, the bar and the body's width all drop out, and the heading is
      // centred alone.
      const bool has_body = !parts.body.empty();
      const float hh = block_height(*head, parts.heading);
      const float total = hh + (has_body ? 28 * s : 0.0f) + block_height(*body, parts.body);
      const float y = ry + (rh - total) / 2;
      box(90 * s + std::max(widest_line(*head), has_body ? widest_line(*body) : 0.0f), y - 34 * s, 68 * s + total);
      draw_text_block(engine, canvas, *head, tl, y, tw, TextAlign::Centre, style);
      if (has_body) {
        const float y_b = y + hh + 28 * s;
        // The bar lies inside the 28 unit gap, 15.4 units above the body, and is at least 3 pixels
        // thick on small canvases.
        canvas_fill_rect(canvas, cx - 30 * s, y_b - 0.55f * 28 * s, 60 * s, 3 * std::max(s, 1.0f), kAmber, op);
        TextStyle body_style = style;
        if (title) body_style.colour = kAmber;
        draw_text_block(engine, canvas, *body, tl, y_b, tw, TextAlign::Centre, body_style);
      }
      break;
    }
    // draw_slide sends media slides to draw_media_slide, so there is no text to set here.
    case SlideKind::Media: break;
  }
}

void draw_lower_third_box(Compositor& c, Canvas& canvas, const Slide& slide, const Look& look,
                          const LayerPlacement& pl, const SlideFrame& fr) {
  const float s = fr.s;
  const float op = pl.opacity;
  const float x0 = 0.06f * fr.W + pl.dx;
  const float bw = 0.88f * fr.W;
  const float iw = bw - 52 * s;
  // The box is anchored at its bottom edge and grows upward with the text.
  const float bottom = c.text_bottom + pl.dy;
  const float f = std::clamp(look.size, 0.5f, 1.5f);
  const int face = slide_face(look.font);
  LayoutCache& cache = c.layouts;
  TextEngine& engine = c.text_engine;

  SharedLayout layout;
  std::string_view text = slide.text;
  // Declared outside the switch because text may view it, and text is still read after the switch
  // for the block height.
  std::string joined;
  TextAlign align = TextAlign::Left;
  switch (slide.kind) {
    case SlideKind::Lyrics:
      layout = cache.fitted(engine, face, slide.text, iw, 0.2f * fr.H, 36 * s * f, 18 * s, look.uppercase_lyrics);
      align = TextAlign::Centre;
      break;
    case SlideKind::Scripture:
      layout = cache.fitted(engine, face, slide.text, iw, 0.2f * fr.H, 32 * s * f, 16 * s);
      break;
    default:
      // Announcements and titles lose their line breaks here to keep the box low: "A\nB" is set as
      // "A  ·  B".
      joined = joined_lines(slide.text);
      text = joined;
      layout = cache.fitted(engine, kFaceFigtreeSemiBold, joined, iw, 0.16f * fr.H, 36 * s * f, 18 * s);
      break;
  }
  const float bh = block_height(*layout, text);
  const float boxh = bh + 52 * s;
  const float yb = bottom - boxh;
  // The tab rises 20.4 units above the box, so the top reported in slide_top is lifted by 22 units
  // when there is one.
  const bool tab = slide.kind == SlideKind::Scripture && !slide.caption.empty();
  // Early in a fade the box is still faint: it does not push the lower third graphic up yet.
  if (op > 0.3f) c.slide_top = std::fmin(c.slide_top, yb - (tab ? 22 * s : 0.0f));

  canvas_round_rect(canvas, x0, yb, bw, boxh, 10 * s, kInk, 0.84f * op);
  // Inset by 10 units at both ends, the box's corner radius, so the strip does not stick out at
  // the rounded corners.
  canvas_fill_rect(canvas, x0, yb + 10 * s, 5 * s, boxh - 20 * s, kAmber, op);
  draw_text_block(engine, canvas, *layout, x0 + 26 * s, yb + 26 * s, iw, align,
                  TextStyle{op, look.color, false, look.outline});
  if (tab) {
    const float w = cache.measure(engine, kFaceFigtreeBold, 20 * s, slide.caption);
    // Drawn after the box because its lower 13.6 units overlap the box's top edge. The extra 28
    // units of width are 14 on each side of the text.
    canvas_round_rect(canvas, x0 + 26 * s, yb - 20.4f * s, w + 28 * s, 34 * s, 8 * s, kAmber, op);
    draw_cached_text(cache, engine, canvas, kFaceFigtreeBold, 20 * s, slide.caption, x0 + 40 * s, yb - 15.4f * s,
                     TextAlign::Left, TextStyle{op, kInk, false, false});
  }
}

}  // namespace

int slide_face(Font font) {
  switch (font) {
    case Font::Serif: return kFacePlayfairRegular;
    case Font::Sans: return kFaceFigtreeRegular;
    case Font::SansBold: return kFaceFigtreeBold;
  }
  // Reached only by a value outside the enumerators, which then gets the serif face.
  return kFacePlayfairRegular;
}

HeadingBody split_heading_body(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  HeadingBody out;
  // front() is valid even for an empty text, because text_lines returns at least one line.
  out.heading = std::string(lines.front());
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (k > 1) out.body += '\n';
    out.body += lines[k];
  }
  return out;
}

std::string joined_lines(std::string_view text) {
  std::string out;
  // A flag rather than a test for empty output, so an empty first line still gets its separator.
  bool first = true;
  for (std::string_view line : text_lines(text)) {
    if (!first) out += "  \xC2\xB7  ";
    out += line;
    first = false;
  }
  return out;
}

void draw_slide(Compositor& c, Canvas& canvas, const Slide& slide, const Look& look, SlideLayout layout,
                const LayerPlacement& pl, PictureCacheService* pictures, MediaPlayersService* players) {
  // Written so that a NaN opacity also draws nothing.
  if (!(pl.opacity > 0.0f)) return;
  const SlideFrame fr{static_cast<float>(canvas.width), static_cast<float>(canvas.height), unit_scale(canvas.height)};
  // A wipe limits the slide to a vertical band; the clip is put back to the full canvas at the end
  // for the layers that follow.
  if (pl.band != 0) canvas_set_clip(canvas, pl.band_x0, 0, pl.band_x1, fr.H);
  else canvas_set_clip(canvas, 0, 0, fr.W, fr.H);

  if (slide.kind == SlideKind::Media) {
    // Tested before layers_hidden, so that a hidden video or picture slide still reaches its
    // source.
    draw_media_slide(c, canvas, slide, pl, pictures, players);
  } else if (c.layers_hidden) {
    // Hidden text needs no layout: nothing of it is seen or kept.
  } else if (layout == SlideLayout::LowerThird) {
    draw_lower_third_box(c, canvas, slide, look, pl, fr);
  } else {
    // Side-layout text moves with its panel; a wipe band does not cut it.
    if (layout == SlideLayout::SideLeft || layout == SlideLayout::SideRight) canvas_set_clip(canvas, 0, 0, fr.W, fr.H);
    // A transparent text background forces the shadow on, whatever the look says.
    const TextStyle style{pl.opacity, look.color, look.shadow || c.transparent_text, look.outline};
    draw_region_text(c, canvas, slide, look, pl, style, fr);
  }
  canvas_set_clip(canvas, 0, 0, fr.W, fr.H);
}

}  // namespace vesperine
