/*
 * Answers the compositor's lookups from plain maps that a test fills beforehand, so nothing is
 * decoded or played. An entry never added is a case of its own: a picture reports Loading and a
 * player frame is null. The maps are public, so a test can also erase or replace entries between
 * draws.
 */
#pragma once
// Stand-ins for the picture cache and the player registry that hand the
// compositor pictures and frames chosen by the test, plus small picture helpers.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "engine/services.h"

namespace vesperine::test {

class FakePictureCache final : public PictureCacheService {
 public:
  CachedImage cached_image(const std::string& path) override {
    // Counted before the lookup, so requests for pictures that are still loading or failed count
    // too.
    ++asks[path];
    const auto it = images.find(path);
    if (it == images.end()) return CachedImage{CachedImageState::Loading, nullptr};
    return it->second;
  }
  void ready(const std::string& path, RgbaFrame frame) {
    // The pixels are moved into a shared const frame; replacing the entry later leaves frames
    // already handed out intact.
    images[path] = CachedImage{CachedImageState::Ready, std::make_shared<const RgbaFrame>(std::move(frame))};
  }
  void failed(const std::string& path) { images[path] = CachedImage{CachedImageState::Failed, nullptr}; }

  std::map<std::string, CachedImage> images;  // absent: still loading
  std::map<std::string, int> asks;
};

class FakePlayerRegistry final : public MediaPlayersService {
 public:
  // Requested media are ignored: frames holds just what the test put there.
  void sync_media(const std::set<std::string>&, std::uint32_t, std::uint32_t) override {}
  SharedFrame latest_frame(const std::string& key) const override {
    const auto it = frames.find(key);
    return it == frames.end() ? nullptr : it->second;
  }
  void put(const std::string& key, RgbaFrame frame) { frames[key] = std::make_shared<const RgbaFrame>(std::move(frame)); }

  std::map<std::string, SharedFrame> frames;
};

inline RgbaFrame solid_frame(std::uint32_t w, std::uint32_t h, Color c, std::uint8_t alpha = 255) {
  RgbaFrame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = c.r;
    f.pixels[i + 1] = c.g;
    f.pixels[i + 2] = c.b;
    f.pixels[i + 3] = alpha;
  }
  return f;
}

// Channels are ints, so tests can do blend arithmetic without 8-bit wrapping and failures print
// numbers, not characters.
struct Px {
  int r, g, b, a;
  friend bool operator==(const Px&, const Px&) = default;
};
// There is no bounds check; x and y must lie inside the canvas.
inline Px px_at(const Canvas& c, int x, int y) {
  const std::uint8_t* p = c.pixels.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
  return Px{p[0], p[1], p[2], p[3]};
}
inline Px opaque(Color c) { return Px{c.r, c.g, c.b, 255}; }
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

}  // namespace vesperine::test
