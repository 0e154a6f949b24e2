/*
 * Serves laid-out and measured texts from a hash map and calls the text engine only for a key it
 * does not hold. The public methods pack their arguments into a Key, whose four floats mean
 * something different for each kind, and find_or_make looks it up or builds the entry. Each lookup
 * stamps its entry from a running counter, and evict drops entries by those stamps. Layouts are
 * shared pointers, so one that a caller holds outlives its entry.
 */
#include "compositor/layout_cache.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <vector>

#include "text/upper_case.h"

namespace vesperine {

std::size_t LayoutCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<std::string>{}(k.text);
  auto mix = [&h](std::uint64_t v) { h ^= static_cast<std::size_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::uint64_t>(k.kind) | (std::uint64_t{k.upper} << 8) |
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.face)) << 16));
  mix(std::bit_cast<std::uint32_t>(k.a) | (std::uint64_t{std::bit_cast<std::uint32_t>(k.b)} << 32));
  mix(std::bit_cast<std::uint32_t>(k.c) | (std::uint64_t{std::bit_cast<std::uint32_t>(k.d)} << 32));
  return h;
}

// The reference is good only until a later call evicts the entry, so callers copy the layout
// pointer or width out at once.
LayoutCache::Entry& LayoutCache::find_or_make(Key key, const TextEngine& engine) {
  ++uses_;
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.last_use = uses_;
    return it->second;
  }
  // Evicting before the insertion means the entry about to be returned cannot be among those
  // dropped.
  if (entries_.size() >= kLayoutCacheLimit) evict();

  Entry entry;
  entry.last_use = uses_;
  const std::string upper_text = key.upper ? to_upper_text(key.text) : std::string{};
  const std::string_view text = key.upper ? std::string_view{upper_text} : std::string_view{key.text};
  switch (key.kind) {
    case Kind::Line:
      entry.layout = std::make_shared<const TextLayout>(
          layout_text(engine, key.face, key.a, text, std::numeric_limits<float>::max()));
      break;
    case Kind::Wrapped:
      entry.layout = std::make_shared<const TextLayout>(layout_text(engine, key.face, key.a, text, key.b));
      break;
    case Kind::Fitted:
      entry.layout =
          std::make_shared<const TextLayout>(fit_text(engine, key.face, text, key.a, key.b, key.c, key.d));
      break;
    case Kind::Measure:
      entry.width = measure_text(engine, key.face, key.a, text);
      break;
  }
  ++layouts_made_;
  // The key is moved only here, because text may be a view into key.text during the layout above.
  return entries_.emplace(std::move(key), std::move(entry)).first->second;
}

void LayoutCache::evict() {
  std::vector<std::uint64_t> uses;
  uses.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) uses.push_back(entry.last_use);
  // Needs a non-empty map, which the size check in find_or_make ensures. Stamps are distinct, so
  // with 384 entries the cut is the 193rd oldest and exactly 192 go.
  const auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
  std::nth_element(uses.begin(), middle, uses.end());
  const std::uint64_t cut = *middle;
  std::erase_if(entries_, [cut](const auto& item) { return item.second.last_use < cut; });
}

SharedLayout LayoutCache::line(const TextEngine& engine, int face, float size, std::string_view text, bool upper) {
  // Unused sizes are always 0, so equal requests give equal keys.
  return find_or_make(Key{Kind::Line, upper, face, size, 0, 0, 0, std::string(text)}, engine).layout;
}

SharedLayout LayoutCache::wrapped(const TextEngine& engine, int face, float size, std::string_view text,
                                  float max_width, bool upper) {
  return find_or_make(Key{Kind::Wrapped, upper, face, size, max_width, 0, 0, std::string(text)}, engine).layout;
}

SharedLayout LayoutCache::fitted(const TextEngine& engine, int face, std::string_view text, float max_width,
                                 float max_height, float start_size, float min_size, bool upper) {
  return find_or_make(Key{Kind::Fitted, upper, face, max_width, max_height, start_size, min_size, std::string(text)},
                      engine)
      .layout;
}

float LayoutCache::measure(const TextEngine& engine, int face, float size, std::string_view text, bool upper) {
  return find_or_make(Key{Kind::Measure, upper, face, size, 0, 0, 0, std::string(text)}, engine).width;
}

float draw_cached_text(LayoutCache& cache, TextEngine& engine, Canvas& canvas, int face, float size,
                       std::string_view text, float x, float y, TextAlign alignment, const TextStyle& style,
                       bool upper) {
  const SharedLayout layout = cache.line(engine, face, size, text, upper);
  const float w = widest_line(*layout);
  // x is the left edge, centre or right edge of the text: for x = 960 and w = 200, left becomes
  // 960, 860 or 760.
  float left = x;
  if (alignment == TextAlign::Centre) left = x - 0.5f * w;
  else if (alignment != TextAlign::Left) left = x - w;
  draw_text_block(engine, canvas, *layout, left, y, w, TextAlign::Left, style);
  return w;
}

}  // namespace vesperine
