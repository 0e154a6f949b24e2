// The state the compositor thread keeps from one render to the next, and the
// picture layers every step draws with: full-picture gradients, picture files
// scaled for the output, the newest frame of a live source with camera
// framing, the background layer and the source box.
//
// Everything here belongs to the compositor thread alone; the picture cache and
// the player registry take their own locks for one look-up each.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/picture.h"
#include "compositor/layout_cache.h"
#include "engine/services.h"
#include "model/records.h"
#include "text/text_engine.h"

namespace vesperine {

// How a layer is placed during a transition. band: only columns band_x0 ..
// band_x1 are drawn (a wipe); dx, dy shift the layer; opacity fades it.
struct LayerPlacement {
  std::int32_t band = 0;
  float band_x0 = 0.0f;
  float band_x1 = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
  float opacity = 1.0f;
};
inline LayerPlacement plain_placement(float opacity = 1.0f) { return LayerPlacement{0, 0, 0, 0, 0, opacity}; }

struct TextRegion {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
};

using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// Full-picture gradients are 8 MB each at 1080p, so only a few are kept: a
// colour picker dragged during a break makes a new pair on every step. Eight
// covers the most one render of both outputs uses (two transitions between
// gradients, the default and side-by-side gradients, the break and an ad).
inline constexpr std::size_t kGradientCacheLimit = 8;
// Prepared pictures: a miss while this many are held first drops the oldest half.
inline constexpr std::size_t kPreparedCacheLimit = 24;
inline constexpr std::size_t kPreparedEvictCount = 12;

struct GradientEntry {
  std::uint32_t colour_a = 0;  // packed RGB
  std::uint32_t colour_b = 0;
  SharedPixels pixels;
  std::uint64_t last_use = 0;
};

struct PreparedEntry {
  std::shared_ptr<const PreparedPicture> picture;  // null: the file failed
  std::uint64_t last_use = 0;
};

// The layers from the background up to the slide text of one output, as last
// drawn with nothing in them moving, with the inputs they were drawn from. A
// still slide under moving graphics (the ticker, the LIVE badge) is then copied
// instead of drawn again on every render, and an output that shows the same
// still scene as the other copies the other's.
struct BaseLayers {
  bool valid = false;
  OutputLive output;            // the record drawn ("Same picture" resolved)
  float ticker_height = 0.0f;   // the bottom reservations where the slide layer reads them, else 0
  float text_bottom = 0.0f;
  bool hidden = false;
  std::uint64_t prepared_generation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float slide_top = 0.0f;  // what the slide layer left for the lower third above it
  std::vector<std::uint8_t> pixels;
};

struct Compositor {
  // ---- kept across renders (compositor thread only) ----
  TextEngine text_engine;
  // Laid-out texts of the slide and the graphics; mutable so that the captions'
  // reservation can be measured through the same cache as their drawing.
  mutable LayoutCache layouts;
  std::vector<std::uint8_t> vignette;  // vignette_mask of `size`, one byte per pixel
  std::vector<GradientEntry> gradients;  // least recently used dropped beyond kGradientCacheLimit
  std::uint64_t gradient_uses = 0;
  std::map<std::pair<std::string, PictureFit>, PreparedEntry> prepared;
  std::uint64_t picture_uses = 0;
  std::set<std::string> wanted_sources;       // live sources drawn since the thread last emptied it
  std::map<std::string, CamAdjust> cam_adjust;  // copy of the live state's camera framing
  std::vector<std::uint8_t> black_row;         // one opaque black row, for clearing
  std::uint32_t size_width = 0;   // the picture size the caches were made for
  std::uint32_t size_height = 0;
  // Raised whenever a picture is prepared anew: a kept base that showed an
  // earlier preparation of the same file is not used again.
  std::uint64_t prepared_generation = 0;
  std::array<BaseLayers, 2> bases;  // by the index of the output that drew it

  // ---- per-render values, rewritten by every render before they are read ----
  TextRegion text_region;
  float text_bottom = 0.0f;
  float slide_top = 0.0f;
  float ticker_height = 0.0f;
  float caption_height = 0.0f;  // the captions' reservation at the bottom (0: none)
  float graphics_fade = 1.0f;
  float clean_fade = 1.0f;
  bool transparent_text = false;
  // Set while render_output walks the layers that a fully faded-in break
  // screen hides: they still register their live sources and keep their
  // pictures loading (a video must not stop and restart after the break), but
  // draw nothing.
  bool layers_hidden = false;

  // Off: every layer is drawn even under a covering break screen (tests
  // compare the two pictures).
  bool skip_hidden_layers = true;
  // Off: the base layers are drawn on every render, never copied from `bases`
  // (tests compare the two pictures).
  bool reuse_bases = true;
  // The canvas still waits for its clear to opaque black: the first layer
  // drawn either replaces every pixel with alpha 255 (so the clear would be
  // wasted) or clears first (settle_clear).
  bool clear_pending = false;

  // Cleared by the thread before both renders; set by any step whose drawing is
  // still moving, loading or live.
  bool animating = false;
};

// Loads the built-in fonts; throws std::runtime_error if they cannot be read.
Compositor compositor_new();

// The same pixels as canvas_round_rect, drawn in five pieces: the rounded edges
// through the canvas, the fully covered inside as a plain fill. A large frame
// then costs a fill instead of a square root per pixel.
void round_rect_fast(Canvas& canvas, float x, float y, float w, float h, float radius, Color colour, float opacity);

// Every pixel opaque black, the clip unchanged; clear_pending is then false.
void clear_to_black(Compositor& compositor, Canvas& canvas);
// Clears the canvas if its clear is still pending.
void settle_clear(Compositor& compositor, Canvas& canvas);

// ---- Pictures ----

// The diagonal gradient of the pair as a full picture of `size`, made on first use.
SharedPixels gradient_picture(Compositor& compositor, Color colour_a, Color colour_b);

// The picture file scaled for the output; none while loading (and `animating`
// is set), or when the file failed (remembered).
std::shared_ptr<const PreparedPicture> prepared_picture(Compositor& compositor, PictureCacheService* pictures,
                                                        const std::string& path, PictureFit fit);

// ---- Live sources ----

// The newest frame of `key` framed into the rectangle (camera zoom and pan).
void draw_framed_source(Compositor& compositor, Canvas& canvas, const std::string& key, float x, float y, float w,
                        float h, float opacity, const CamAdjust& adjust, MediaPlayersService* players);
// The newest frame of `key` over the whole picture, shifted by the placement.
void draw_full_source(Compositor& compositor, Canvas& canvas, const std::string& key,
                      const LayerPlacement& placement, MediaPlayersService* players);

// ---- Layers ----

// One background over the whole picture with a transition placement.
void draw_background_layer(Compositor& compositor, Canvas& canvas, const Background& background,
                           const LayerPlacement& placement, double now, bool slow_zoom, double zoom_origin,
                           PictureCacheService* pictures, MediaPlayersService* players);
// A background inside a box, covering it at 16:9 and clipped to it.
void draw_source_box(Compositor& compositor, Canvas& canvas, const Background& background, float x, float y,
                     float w, float h, float opacity, PictureCacheService* pictures, MediaPlayersService* players);
// The same, saying whether every pixel of the box (within the clip) was written
// at the given opacity: at full opacity nothing drawn before shows through then.
bool draw_source_box_covering(Compositor& compositor, Canvas& canvas, const Background& background, float x, float y,
                              float w, float h, float opacity, PictureCacheService* pictures,
                              MediaPlayersService* players);

}  // namespace vesperine
