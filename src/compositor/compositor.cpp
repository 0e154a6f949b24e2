/*
 * Draws backgrounds, boxed sources and rounded frames onto a canvas, and keeps costly pixels from
 * one render to the next. A background is resolved by its kind: flat colours are filled, gradients
 * and picture files come from two caches, and video or camera frames are fetched by key, the key
 * being noted as wanted before the frame is looked up. Two layer helpers share the clear_pending
 * flag, so the canvas is blacked late or, under a full opaque picture, not at all. The size_width
 * and size_height fields must be set before the caches are used, since cached pictures are made at
 * that size.
 */
#include "compositor/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "compositor/anim.h"
#include "model/source_key.h"

namespace vesperine {

namespace {

// A decoded picture beyond these is refused even if the cache handed it over:
// scaling it would cost more memory than an output picture is worth.
constexpr std::uint32_t kMaxPictureSide = 16384;
// Needed beside the side limit, which alone would let through 16384 x 16384, some 268 million
// pixels or 1 GB at four bytes each.
constexpr std::uint64_t kMaxPicturePixels = 100'000'000;

// The clip narrowed to a rectangle's pixel span; false when nothing is left.
bool narrow_clip(Canvas& canvas, float x, float y, float w, float h) {
  // The clip is written just before returning true, so a caller that gets false has nothing to
  // restore. The far edges are rounded from x + w and y + h rather than from a rounded size, so
  // that boxes sharing an edge also share its pixel column or row.
  const CanvasClip old = canvas.clip;
  const std::int32_t x0 = std::max(old.x0, round_to_i32(x));
  const std::int32_t y0 = std::max(old.y0, round_to_i32(y));
  const std::int32_t x1 = std::min(old.x1, round_to_i32(x + w));
  const std::int32_t y1 = std::min(old.y1, round_to_i32(y + h));
  if (x0 >= x1 || y0 >= y1) return false;
  canvas.clip = CanvasClip{x0, y0, x1, y1};
  return true;
}

// The product is taken in 64 bits: in 32 bits a 65536 x 65536 frame would wrap to a need of 0
// bytes and pass with an empty buffer. A longer buffer than needed is accepted.
bool frame_complete(const RgbaFrame& f) {
  return f.width > 0 && f.height > 0 && f.pixels.size() >= std::uint64_t{f.width} * f.height * 4;
}

// Asked before a pending clear is dropped: under a narrower clip, the pixels outside it would keep
// whatever the canvas held before.
bool whole_clip_set(const Canvas& canvas) {
  return canvas.clip.x0 == 0 && canvas.clip.y0 == 0 && canvas.clip.x1 == static_cast<std::int32_t>(canvas.width) &&
         canvas.clip.y1 == static_cast<std::int32_t>(canvas.height);
}

// canvas_blit of a layer's picture. While the clear is pending, a picture that
// replaces every pixel (opaque copy of the canvas's size at the origin, which
// also writes alpha 255) is drawn without it; anything else clears first.
void blit_layer(Compositor& compositor, Canvas& canvas, std::span<const std::uint8_t> pixels, std::int32_t pw,
                std::int32_t ph, std::int32_t x, std::int32_t y, float opacity) {
  if (compositor.clear_pending) {
    // All conditions must hold together. A picture shifted by a single pixel, as in a slide
    // transition, leaves a column or row unwritten, and a weight below 256 would mix in the old
    // canvas.
    const bool covers = x == 0 && y == 0 && pw == static_cast<std::int32_t>(canvas.width) &&
                        ph == static_cast<std::int32_t>(canvas.height) && opacity_weight(opacity) == 256 &&
                        pixels.size() >= std::size_t{canvas.width} * canvas.height * 4 && whole_clip_set(canvas);
    if (covers)
      compositor.clear_pending = false;
    else
      clear_to_black(compositor, canvas);
  }
  canvas_blit(canvas, pixels, pw, ph, x, y, opacity, false);
}

// canvas_draw_image of a layer's picture, without source alpha, likewise.
void scale_layer(Compositor& compositor, Canvas& canvas, std::span<const std::uint8_t> pixels, std::int32_t pw,
                 std::int32_t ph, float x, float y, float w, float h, float opacity) {
  if (compositor.clear_pending) {
    // True means the picture is already on the canvas, hence the return without a second draw. On
    // false the clear runs first and the ordinary draw follows on black.
    if (opacity_weight(opacity) == 256 && canvas_draw_image_opaque(canvas, pixels, pw, ph, x, y, w, h)) {
      compositor.clear_pending = false;
      return;
    }
    clear_to_black(compositor, canvas);
  }
  canvas_draw_image(canvas, pixels, pw, ph, x, y, w, h, opacity, false);
}

// A camera without stored framing gets the default CamAdjust, so callers need no check of their
// own.
CamAdjust camera_adjust(const Compositor& compositor, const std::string& camera) {
  const auto it = compositor.cam_adjust.find(camera);
  return it == compositor.cam_adjust.end() ? CamAdjust{} : it->second;
}

// The first pixel index whose centre is at least v.
std::int32_t first_centre_at_or_after(float v) {
  // Starts below the answer and steps up, so the float comparison with the pixel centre decides:
  // 10.5 gives 10, 10.6 gives 11. The caller keeps v within a few times 1e7, which keeps the - 1
  // clear of the integer limits.
  std::int32_t i = saturate_to_i32(std::floor(v)) - 1;
  while (static_cast<float>(i) + 0.5f < v) ++i;
  return i;
}
// One past the last pixel index whose centre is at most v.
std::int32_t end_centre_at_or_before(float v) {
  // The mirror case, starting above the answer and stepping down: 20.5 gives 21, because centre
  // 20.5 still counts, while 20.4 gives 20. The result is exclusive, so it pairs with the function
  // above as a half-open span.
  std::int32_t i = saturate_to_i32(std::floor(v)) + 1;
  while (i > std::numeric_limits<std::int32_t>::min() && static_cast<float>(i - 1) + 0.5f > v) --i;
  return i;
}

}  // namespace

void round_rect_fast(Canvas& canvas, float x, float y, float w, float h, float radius, Color colour, float opacity) {
  float r = std::fmin(std::fmin(radius, w / 2.0f), h / 2.0f);
  r = std::fmax(r, 0.0f);
  // The negated comparisons also catch NaN, which would fail a plain range test unnoticed. Radii
  // under one pixel and huge coordinates take the plain routine; the bounds keep the index sums
  // below within 32 bits.
  if (!(r >= 1.0f) || !(w < 1e7f) || !(h < 1e7f) || !(std::fabs(x) < 1e7f) || !(std::fabs(y) < 1e7f)) {
    canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
    return;
  }
  // The inner rectangle is the frame shrunk by r on each side; pixels centred in its column or row
  // span need no corner distance. With x = 10, w = 100 and r = 8 it runs from 18 to 102, giving
  // columns 18 to 101. The max keeps float rounding from turning it inside out when r is half a
  // side.
  const float ix0 = x + r, iy0 = y + r;
  const float ix1 = std::max(x + w - r, ix0), iy1 = std::max(y + h - r, iy0);
  const std::int32_t cx0 = first_centre_at_or_after(ix0), cx1 = end_centre_at_or_before(ix1);
  const std::int32_t cy0 = first_centre_at_or_after(iy0), cy1 = end_centre_at_or_before(iy1);
  // No straight part is left, as when w = 16 with r = 8, so the split would gain nothing.
  if (cx0 >= cx1 || cy0 >= cy1) {
    canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
    return;
  }
  const CanvasClip old = canvas.clip;
  // Intersects with the caller's clip, not with the piece before, so the pieces are independent of
  // each other. The clip is overwritten even when the result is empty, which is why the old one
  // must be put back at the end.
  auto clip_to = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const CanvasClip c{std::max(old.x0, x0), std::max(old.y0, y0), std::min(old.x1, x1), std::min(old.y1, y1)};
    canvas.clip = c;
    return c.x0 < c.x1 && c.y0 < c.y1;
  };
  // Coverage of a pixel whose centre lies d outside the inner rectangle along one axis only.
  auto edge_opacity = [&](float d) {
    // With one axis at zero the distance is just |d|. For r = 8, a d of 7.5 gives full coverage,
    // 8.25 gives a quarter, and 8.5 or more gives none.
    const float dist = std::sqrt(0.0f * 0.0f + d * d);
    const float coverage = std::clamp(r + 0.5f - dist, 0.0f, 1.0f);
    return coverage * opacity;
  };
  // Zero inside the span, negative before it and positive after; the sign drops out when
  // edge_opacity squares it.
  auto inner_offset = [](float centre, float lo, float hi) { return centre - std::clamp(centre, lo, hi); };
  // Corners: the canvas's own per-pixel edge.
  if (clip_to(old.x0, old.y0, cx0, cy0)) canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
  // Corners, edge strips and inside share no pixel. An overlap would blend the colour twice and
  // show as a seam at partial opacity.
  if (clip_to(cx1, old.y0, old.x1, cy0)) canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
  if (clip_to(old.x0, cy1, cx0, old.y1)) canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
  if (clip_to(cx1, cy1, old.x1, old.y1)) canvas_round_rect(canvas, x, y, w, h, radius, colour, opacity);
  // Straight edges: one weight per row (top, bottom) or per column (sides).
  const std::int32_t ry0 = std::max(old.y0, round_to_i32(y)), ry1 = std::min(old.y1, round_to_i32(y + h));
  // Limiting the loops to the old clip as well means a frame mostly off the canvas costs no steps
  // for its hidden part.
  const std::int32_t rx0 = std::max(old.x0, round_to_i32(x)), rx1 = std::min(old.x1, round_to_i32(x + w));
  for (std::int32_t k = ry0; k < ry1; ++k) {
    if (k >= cy0 && k < cy1) {
      // The loop's own ++k then lands on cy1, the first row of the lower edge. With cy0 = 18 and
      // cy1 = 52, k goes from 18 to 51 and on to 52.
      k = cy1 - 1;  // the middle rows are done below
      continue;
    }
    const float d = inner_offset(static_cast<float>(k) + 0.5f, iy0, iy1);
    // The fill is given the whole rectangle; the one-row clip picks out the row that this weight
    // belongs to.
    if (clip_to(cx0, k, cx1, k + 1)) canvas_fill_rect(canvas, x, y, w, h, colour, edge_opacity(d));
  }
  for (std::int32_t col = rx0; col < rx1; ++col) {
    if (col >= cx0 && col < cx1) {
      col = cx1 - 1;
      continue;
    }
    const float d = inner_offset(static_cast<float>(col) + 0.5f, ix0, ix1);
    if (clip_to(col, cy0, col + 1, cy1)) canvas_fill_rect(canvas, x, y, w, h, colour, edge_opacity(d));
  }
  // The inside is fully covered.
  if (clip_to(cx0, cy0, cx1, cy1)) canvas_fill_rect(canvas, x, y, w, h, colour, opacity);
  canvas.clip = old;
}

void clear_to_black(Compositor& compositor, Canvas& canvas) {
  // Lowered first, so the clear counts as done on the early return below too and is not tried
  // again by later layers.
  compositor.clear_pending = false;
  // Each row copied from one opaque black row, which stays in the cache, so
  // the clear costs about one write of the picture.
  std::vector<std::uint8_t>& black_row = compositor.black_row;
  const std::size_t row_bytes = std::size_t{canvas.width} * 4;
  // Rebuilt just when the row length changes; the zeros are black and byte 3 of each pixel is its
  // alpha.
  if (black_row.size() != row_bytes) {
    black_row.assign(row_bytes, 0);
    for (std::size_t i = 3; i < row_bytes; i += 4) black_row[i] = 255;
  }
  // A buffer too short for the stated size is left untouched, since the copy loop would run past
  // its end.
  if (canvas.pixels.size() < row_bytes * canvas.height || row_bytes == 0) return;
  for (std::uint32_t y = 0; y < canvas.height; ++y)
    std::memcpy(canvas.pixels.data() + y * row_bytes, black_row.data(), row_bytes);
}

void settle_clear(Compositor& compositor, Canvas& canvas) {
  if (compositor.clear_pending) clear_to_black(compositor, canvas);
}

Compositor compositor_new() {
  Compositor c;
  c.text_engine = text_engine_new();
  return c;
}

// ---- Pictures ----

SharedPixels gradient_picture(Compositor& compositor, Color colour_a, Color colour_b) {
  // The order of the pair matters: A to B and B to A are separate entries. The picture size is not
  // part of the key, so the entries must be dropped when the size changes.
  const std::uint32_t a = colour_a.packed(), b = colour_b.packed();
  // Raised on each call, hit or miss, so no two stamps are equal and the smallest last_use is the
  // entry unused for longest.
  const std::uint64_t use = ++compositor.gradient_uses;
  for (auto& e : compositor.gradients) {
    if (e.colour_a == a && e.colour_b == b) {
      e.last_use = use;
      return e.pixels;
    }
  }
  if (compositor.gradients.size() >= kGradientCacheLimit) {
    const auto oldest = std::min_element(compositor.gradients.begin(), compositor.gradients.end(),
                                         [](const auto& x, const auto& y) { return x.last_use < y.last_use; });
    // Dropping an entry does not free pixels a caller still holds, because the vector is shared.
    compositor.gradients.erase(oldest);
  }
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(
      make_gradient_picture(compositor.size_width, compositor.size_height, colour_a, colour_b));
  compositor.gradients.push_back(GradientEntry{a, b, pixels, use});
  return pixels;
}

std::shared_ptr<const PreparedPicture> prepared_picture(Compositor& compositor, PictureCacheService* pictures,
                                                        const std::string& path, PictureFit fit) {
  const std::uint64_t use = ++compositor.picture_uses;
  auto key = std::make_pair(path, fit);
  if (auto it = compositor.prepared.find(key); it != compositor.prepared.end()) {
    it->second.last_use = use;
    return it->second.picture;
  }
  // Makes room before the lookup: with 24 held, the 12 least recently used go, and a new entry
  // makes 13. Half at a time means the sort is not repeated on each following miss.
  if (compositor.prepared.size() >= kPreparedCacheLimit) {
    std::vector<std::pair<std::uint64_t, decltype(compositor.prepared)::iterator>> by_use;
    by_use.reserve(compositor.prepared.size());
    for (auto it = compositor.prepared.begin(); it != compositor.prepared.end(); ++it)
      by_use.emplace_back(it->second.last_use, it);
    std::sort(by_use.begin(), by_use.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Erasing from a std::map leaves iterators to the other elements valid, so the collected ones
    // can be used one after another.
    for (std::size_t i = 0; i < kPreparedEvictCount && i < by_use.size(); ++i) compositor.prepared.erase(by_use[i].second);
  }
  // Nothing is stored here, nor in the loading case below: a stored null means a failed file and
  // would end further attempts.
  if (pictures == nullptr) return nullptr;
  const CachedImage image = pictures->cached_image(path);
  if (image.state == CachedImageState::Loading) {
    compositor.animating = true;  // ask again on the next render
    return nullptr;
  }
  std::shared_ptr<const PreparedPicture> prepared;
  if (image.state == CachedImageState::Ready && image.picture != nullptr) {
    const RgbaFrame& f = *image.picture;
    const bool sane = frame_complete(f) && f.width <= kMaxPictureSide && f.height <= kMaxPictureSide &&
                      std::uint64_t{f.width} * f.height <= kMaxPicturePixels;
    if (sane) prepared = prepare_picture(f, compositor.size_width, compositor.size_height, fit);
  }
  // A failure is remembered (null) so the file is not asked for again.
  compositor.prepared[std::move(key)] = PreparedEntry{prepared, use};
  // Raised for a remembered failure too, since that also changes what the layer shows.
  ++compositor.prepared_generation;
  return prepared;
}

// ---- Live sources ----

namespace {

// draw_framed_source; true when every pixel of the rectangle (within the clip)
// was written, which an opaque frame then fully replaces.
bool framed_source(Compositor& compositor, Canvas& canvas, const std::string& key, float x, float y, float w, float h,
                   float opacity, const CamAdjust& adjust, MediaPlayersService* players) {
  // Registered ahead of the early returns, so a source without a frame yet, or hidden under the
  // break screen, still counts as wanted.
  compositor.wanted_sources.insert(key);
  compositor.animating = true;  // live: always render again, frame or no frame
  if (players == nullptr || compositor.layers_hidden) return false;
  const SharedFrame frame = players->latest_frame(key);
  if (frame == nullptr || !frame_complete(*frame)) return false;
  const CanvasClip saved = canvas.clip;
  if (!narrow_clip(canvas, x, y, w, h)) return false;
  // NaN framing from a damaged file falls back to the centre at zoom 1.
  const float zoom = std::isnan(adjust.zoom) ? 1.0f : std::clamp(adjust.zoom, 1.0f, 4.0f);
  const float px = std::isnan(adjust.x) ? 0.0f : std::clamp(adjust.x, -1.0f, 1.0f);
  const float py = std::isnan(adjust.y) ? 0.0f : std::clamp(adjust.y, -1.0f, 1.0f);
  const auto fw = static_cast<std::int32_t>(frame->width), fh = static_cast<std::int32_t>(frame->height);
  bool covered = true;
  // At zoom 1 the pan has no room to act, so an equal-sized frame can be copied at whole pixels
  // instead of scaled.
  if (zoom == 1.0f && w == static_cast<float>(frame->width) && h == static_cast<float>(frame->height)) {
    blit_layer(compositor, canvas, frame->pixels, fw, fh, round_to_i32(x), round_to_i32(y), opacity);
  } else {
    // The enlarged frame is centred, then shifted by at most its overhang, so no pan within -1..1
    // uncovers an edge. With w = 1920 and zoom 2 the overhang ox is 960: px = 1 puts the left edge
    // at x - 1920 and shows the right half, px = -1 puts it at x and shows the left half.
    const float zw = w * zoom, zh = h * zoom;
    const float ox = (zw - w) * 0.5f, oy = (zh - h) * 0.5f;
    scale_layer(compositor, canvas, frame->pixels, fw, fh, x - ox - px * ox, y - oy - py * oy, zw, zh, opacity);
    covered = fw >= 2 && fh >= 2 && zw >= 1.0f && zh >= 1.0f;  // what the scaler draws at all
  }
  canvas.clip = saved;
  return covered;
}

}  // namespace

void draw_framed_source(Compositor& compositor, Canvas& canvas, const std::string& key, float x, float y, float w,
                        float h, float opacity, const CamAdjust& adjust, MediaPlayersService* players) {
  framed_source(compositor, canvas, key, x, y, w, h, opacity, adjust, players);
}

void draw_full_source(Compositor& compositor, Canvas& canvas, const std::string& key,
                      const LayerPlacement& placement, MediaPlayersService* players) {
  // Unlike framed_source this leaves the clip alone, so the wipe band set by draw_background_layer
  // still applies.
  compositor.wanted_sources.insert(key);
  compositor.animating = true;
  if (players == nullptr || compositor.layers_hidden) return;
  const SharedFrame frame = players->latest_frame(key);
  if (frame == nullptr || !frame_complete(*frame)) return;
  const auto fw = static_cast<std::int32_t>(frame->width), fh = static_cast<std::int32_t>(frame->height);
  if (frame->width == canvas.width && frame->height == canvas.height) {
    blit_layer(compositor, canvas, frame->pixels, fw, fh, round_to_i32(placement.dx), round_to_i32(placement.dy),
               placement.opacity);
  } else {
    scale_layer(compositor, canvas, frame->pixels, fw, fh, placement.dx, placement.dy, static_cast<float>(canvas.width),
                static_cast<float>(canvas.height), placement.opacity);
  }
}

// ---- Layers ----

void draw_background_layer(Compositor& compositor, Canvas& canvas, const Background& background,
                           const LayerPlacement& placement, double now, bool slow_zoom, double zoom_origin,
                           PictureCacheService* pictures, MediaPlayersService* players) {
  // `!(x > 0)` also skips a NaN opacity.
  if (!(placement.opacity > 0.0f)) return;
  const auto W = static_cast<float>(canvas.width), H = static_cast<float>(canvas.height);
  // The band replaces the caller's clip instead of narrowing it, and the clip is cleared on the
  // way out, so a caller needing its own clip must set it again.
  if (placement.band != 0)
    canvas_set_clip(canvas, placement.band_x0, 0.0f, placement.band_x1, H);
  else
    canvas_clear_clip(canvas);
  const float dx = placement.dx, dy = placement.dy, opacity = placement.opacity;
  const bool hidden = compositor.layers_hidden;
  switch (background.kind) {
    case BackgroundKind::Color:
      if (hidden) break;
      // The fill bypasses the two layer helpers, and it may be shifted or translucent, so a
      // pending clear has to be settled here.
      settle_clear(compositor, canvas);
      canvas_fill_rect(canvas, dx, dy, W, H, background.colors[0], opacity);
      break;
    case BackgroundKind::Gradient: {
      if (hidden) break;
      const SharedPixels g = gradient_picture(compositor, background.colors[0], background.colors[1]);
      blit_layer(compositor, canvas, *g, static_cast<std::int32_t>(compositor.size_width),
                 static_cast<std::int32_t>(compositor.size_height), round_to_i32(dx), round_to_i32(dy), opacity);
      break;
    }
    case BackgroundKind::Image: {
      // Asked for before the hidden test, so that the file goes on loading under a covering break
      // screen.
      const auto p = prepared_picture(compositor, pictures, background.text, PictureFit::Cover);
      if (p == nullptr) break;
      const auto pw = static_cast<std::int32_t>(p->width), ph = static_cast<std::int32_t>(p->height);
      if (slow_zoom) compositor.animating = true;
      if (hidden) break;
      if (slow_zoom) {
        const double t = now - zoom_origin;
        // One zoom cycle takes 24 s: z is 1.0 at t = 0, 1.06 at t = 12 and 1.0 again at 24. At t =
        // 0 the drift is zero as well, so the motion starts from the still picture without a jump.
        const double z = 1.0 + 0.06 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / 24.0));
        const float zw = static_cast<float>(z * W), zh = static_cast<float>(z * H);
        const float drift = static_cast<float>(std::sin(t / 31.0));
        // Drift moves the picture by at most 0.3 of the extra width, less than the 0.5 that hangs
        // over on each side, so no edge comes into view. At z = 1.06 and W = 1920 the extra is
        // 115.2: 57.6 per side against a shift of up to 34.6.
        scale_layer(compositor, canvas, p->pixels, pw, ph, dx - (zw - W) * 0.5f + drift * (zw - W) * 0.3f,
                    dy - (zh - H) * 0.5f, zw, zh, opacity);
      } else {
        blit_layer(compositor, canvas, p->pixels, pw, ph, round_to_i32(dx), round_to_i32(dy), opacity);
      }
      break;
    }
    case BackgroundKind::Video:
      draw_full_source(compositor, canvas, SourceKey::video(background.text, true, false).str(), placement, players);
      break;
    case BackgroundKind::Camera:
      draw_framed_source(compositor, canvas, SourceKey::capture(background.text).str(), dx, dy, W, H, opacity,
                         camera_adjust(compositor, background.text), players);
      break;
  }
  canvas_clear_clip(canvas);
}

bool draw_source_box_covering(Compositor& compositor, Canvas& canvas, const Background& background, float x, float y,
                              float w, float h, float opacity, PictureCacheService* pictures,
                              MediaPlayersService* players) {
  // Leaves before any live source is registered, so a box faded out completely does not keep its
  // source wanted.
  if (!(opacity > 0.0f)) return false;
  const CanvasClip saved = canvas.clip;
  if (!narrow_clip(canvas, x, y, w, h)) return false;
  float cw, ch;
  // Picks the smallest 16:9 rectangle that covers the box; h is above 0 because narrow_clip
  // refused empty boxes. A 400 x 400 box gets about 711 x 400, centred with some 156 cut off on
  // each side; a 1920 x 400 box gets 1920 x 1080 with 340 cut off above and below.
  if (w / h > 16.0f / 9.0f) {
    cw = w;
    ch = w * 9.0f / 16.0f;
  } else {
    cw = h * 16.0f / 9.0f;
    ch = h;
  }
  const float cx = x + (w - cw) * 0.5f, cy = y + (h - ch) * 0.5f;
  // The content rectangle covers the box, so a scaled draw of at least 2 x 2
  // source pixels into a rectangle of at least one pixel writes all of it.
  const bool scalable = cw >= 1.0f && ch >= 1.0f;
  // Stays false for a hidden, loading or failed source, telling the caller that what lies beneath
  // still shows.
  bool covered = false;
  const bool hidden = compositor.layers_hidden;
  switch (background.kind) {
    case BackgroundKind::Color:
      if (hidden) break;
      // Colour, gradient and image boxes draw straight to the canvas without settling a pending
      // clear, so the caller must have settled it; a later clear would wipe the box.
      canvas_fill_rect(canvas, x, y, w, h, background.colors[0], opacity);
      covered = true;
      break;
    case BackgroundKind::Gradient: {
      if (hidden) break;
      const SharedPixels g = gradient_picture(compositor, background.colors[0], background.colors[1]);
      canvas_draw_image(canvas, *g, static_cast<std::int32_t>(compositor.size_width),
                        static_cast<std::int32_t>(compositor.size_height), cx, cy, cw, ch, opacity, false);
      covered = scalable && compositor.size_width >= 2 && compositor.size_height >= 2 &&
                g->size() >= std::size_t{compositor.size_width} * compositor.size_height * 4;
      break;
    }
    case BackgroundKind::Image: {
      const auto p = prepared_picture(compositor, pictures, background.text, PictureFit::Cover);
      if (p != nullptr && !hidden) {
        canvas_draw_image(canvas, p->pixels, static_cast<std::int32_t>(p->width), static_cast<std::int32_t>(p->height),
                          cx, cy, cw, ch, opacity, false);
        covered = scalable && p->width >= 2 && p->height >= 2;
      }
      break;
    }
    case BackgroundKind::Video:
      // The content rectangle contains the box, so narrowing the clip again inside framed_source
      // still leaves the box, and its result holds for the box.
      covered = framed_source(compositor, canvas, SourceKey::video(background.text, true, false).str(), cx, cy, cw, ch,
                              opacity, CamAdjust{}, players);
      break;
    case BackgroundKind::Camera:
      covered = framed_source(compositor, canvas, SourceKey::capture(background.text).str(), cx, cy, cw, ch, opacity,
                              camera_adjust(compositor, background.text), players);
      break;
  }
  canvas.clip = saved;
  return covered;
}

void draw_source_box(Compositor& compositor, Canvas& canvas, const Background& background, float x, float y,
                     float w, float h, float opacity, PictureCacheService* pictures, MediaPlayersService* players) {
  draw_source_box_covering(compositor, canvas, background, x, y, w, h, opacity, pictures, players);
}

}  // namespace vesperine
