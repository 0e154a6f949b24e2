// Laid-out texts of the layers above the background, kept from one render to
// the next. A still slide, a lower third or a ticker left on the picture would
// otherwise be broken into lines (and fitted, step by step) 60 times a second;
// with the cache only a text, face or size that changed is laid out again.
//
// Keys hold the exact float sizes, so a text laid out at a size that moves (a
// region that grows during a fade) is laid out again for each size; entries not
// used for a while are dropped in batches. Compositor thread only.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/text_engine.h"

namespace vesperine {

// Beyond this many entries the least recently used half is dropped.
inline constexpr std::size_t kLayoutCacheLimit = 384;

using SharedLayout = std::shared_ptr<const TextLayout>;

class LayoutCache {
 public:
  // layout_text with no width limit: the lines break only at line feeds (what draw_text sets).
  SharedLayout line(const TextEngine& engine, int face, float size, std::string_view text, bool upper = false);
  // layout_text(face, size, text, max_width).
  SharedLayout wrapped(const TextEngine& engine, int face, float size, std::string_view text, float max_width,
                       bool upper = false);
  // fit_text(face, text, max_width, max_height, start_size, min_size).
  SharedLayout fitted(const TextEngine& engine, int face, std::string_view text, float max_width, float max_height,
                      float start_size, float min_size, bool upper = false);
  // measure_text(face, size, text): every white-space character counts.
  float measure(const TextEngine& engine, int face, float size, std::string_view text, bool upper = false);

  // How many texts were laid out or measured anew (cache misses), for tests and benchmarks.
  std::uint64_t layouts_made() const { return layouts_made_; }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  enum class Kind : std::uint8_t { Line, Wrapped, Fitted, Measure };
  struct Key {
    Kind kind = Kind::Line;
    bool upper = false;
    int face = 0;
    float a = 0, b = 0, c = 0, d = 0;
    std::string text;
    // Sizes compare by their bits, as they are hashed: -0 and 0, or two NaNs, must agree with the hash.
    friend bool operator==(const Key& x, const Key& y) {
      return x.kind == y.kind && x.upper == y.upper && x.face == y.face && bits(x.a) == bits(y.a) &&
             bits(x.b) == bits(y.b) && bits(x.c) == bits(y.c) && bits(x.d) == bits(y.d) && x.text == y.text;
    }
    static std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    SharedLayout layout;
    float width = 0;  // Measure entries
    std::uint64_t last_use = 0;
  };

  Entry& find_or_make(Key key, const TextEngine& engine);
  void evict();

  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::uint64_t uses_ = 0;
  std::uint64_t layouts_made_ = 0;
};

// draw_text over a cached layout: the same placement and result (the width drawn).
float draw_cached_text(LayoutCache& cache, TextEngine& engine, Canvas& canvas, int face, float size,
                       std::string_view text, float x, float y, TextAlign alignment, const TextStyle& style,
                       bool upper = false);

}  // namespace vesperine
