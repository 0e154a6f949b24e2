#pragma once
// A compositor, a canvas and a live state for drawing the layers above the
// background one at a time, as render_output would after writing its
// per-render values; plus fakes of the picture cache and the player registry.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "compositor/anim.h"
#include "compositor/compositor.h"
#include "compositor/layers.h"
#include "engine/services.h"
#include "model/records.h"
#include "text/text_engine.h"

namespace vesperine::test {

// One shared text engine: loading the faces once keeps the test programs quick.
inline const TextEngine& shared_text_engine() {
  static const TextEngine engine = text_engine_new();
  return engine;
}

inline SharedFrame solid_frame(std::uint32_t w, std::uint32_t h, Color colour, std::uint8_t alpha = 255) {
  auto f = std::make_shared<RgbaFrame>();
  f->width = w;
  f->height = h;
  f->pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < f->pixels.size(); i += 4) {
    f->pixels[i] = colour.r;
    f->pixels[i + 1] = colour.g;
    f->pixels[i + 2] = colour.b;
    f->pixels[i + 3] = alpha;
  }
  return f;
}

class FakePictures : public PictureCacheService {
 public:
  std::map<std::string, CachedImage> images;  // unknown paths are still loading
  std::vector<std::string> asked;
  CachedImage cached_image(const std::string& path) override {
    asked.push_back(path);
    auto it = images.find(path);
    return it == images.end() ? CachedImage{} : it->second;
  }
  void ready(const std::string& path, SharedFrame frame) { images[path] = CachedImage{CachedImageState::Ready, frame}; }
};

class FakePlayers : public MediaPlayersService {
 public:
  std::map<std::string, SharedFrame> frames;
  mutable std::set<std::string> asked;
  void sync_media(const std::set<std::string>&, std::uint32_t, std::uint32_t) override {}
  SharedFrame latest_frame(const std::string& key) const override {
    asked.insert(key);
    auto it = frames.find(key);
    return it == frames.end() ? nullptr : it->second;
  }
};

struct Px {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Px&, const Px&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Px& p) {
  return o << "(" << p.r << "," << p.g << "," << p.b << ")";
}
inline Px px_of(Color c) { return Px{c.r, c.g, c.b}; }

struct OverlayFixture {
  Compositor c;
  Canvas canvas;
  LiveState live;
  FakePictures pictures;
  FakePlayers players;

  explicit OverlayFixture(std::uint32_t w = 1280, std::uint32_t h = 720) : canvas(w, h) {
    c.text_engine = shared_text_engine();
    c.size_width = w;
    c.size_height = h;
    c.vignette = vignette_mask(w, h);
    // A state with nothing on air: each test shows what it draws.
    live.title.show = live.lower_third.show = live.caption.show = live.ticker.show = live.logo.show = Showable{};
    live.brk.show = Showable{};
    begin();
  }

  float W() const { return static_cast<float>(canvas.width); }
  float H() const { return static_cast<float>(canvas.height); }
  float s() const { return unit_scale(canvas.height); }

  // Fills the picture with one colour and resets the per-render values as a
  // render with no ticker, captions or lower-third slide would leave them.
  void begin(Color fill = Color{0, 0, 0}) {
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
      canvas.pixels[i] = fill.r;
      canvas.pixels[i + 1] = fill.g;
      canvas.pixels[i + 2] = fill.b;
      canvas.pixels[i + 3] = 255;
    }
    canvas_set_clip(canvas, 0, 0, W(), H());
    c.text_region = TextRegion{0, 0, W(), H()};
    c.ticker_height = 0;
    c.caption_height = 0;
    c.text_bottom = H() - 26 * s();
    c.slide_top = H();
    c.graphics_fade = 1;
    c.clean_fade = 1;
    c.transparent_text = false;
    c.animating = false;
  }

  Px at(float x, float y) const {
    const std::uint8_t* p =
        canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + static_cast<std::size_t>(x)) * 4;
    return Px{p[0], p[1], p[2]};
  }
  // True when some pixel of the rectangle differs from `fill`.
  bool any_not(Color fill, int x0, int y0, int x1, int y1) const {
    for (int y = std::max(y0, 0); y < std::min<int>(y1, canvas.height); ++y)
      for (int x = std::max(x0, 0); x < std::min<int>(x1, canvas.width); ++x)
        if (!(at(x, y) == px_of(fill))) return true;
    return false;
  }
  // Text reaches its colour only to within a step or two: full coverage is 255 of 256.
  bool any_near(Px want, int x0, int y0, int x1, int y1, int tolerance = 3) const {
    for (int y = std::max(y0, 0); y < std::min<int>(y1, canvas.height); ++y)
      for (int x = std::max(x0, 0); x < std::min<int>(x1, canvas.width); ++x) {
        const Px p = at(x, y);
        if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
            std::abs(p.b - want.b) <= tolerance) {
          return true;
        }
      }
    return false;
  }
  bool any_colour(Px want, int x0, int y0, int x1, int y1) const {
    for (int y = std::max(y0, 0); y < std::min<int>(y1, canvas.height); ++y)
      for (int x = std::max(x0, 0); x < std::min<int>(x1, canvas.width); ++x)
        if (at(x, y) == want) return true;
    return false;
  }
};

// A Showable that was shown (or hidden) `ago` seconds before t.
inline Showable shown_at(double t0, bool visible = true) { return Showable{visible, t0}; }

}  // namespace vesperine::test
