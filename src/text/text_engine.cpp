/*
 * Lays out UTF-8 text in the built-in faces and draws it through a cache of glyph masks.
 * layout_text decodes the text, wraps words and stores pen positions in a TextLayout; fit_text
 * repeats that at smaller sizes until the block fits. draw_glyphs takes a finished layout, gets
 * each glyph's mask from cached_glyph and passes it to the canvas, and draw_text_block calls it
 * several times for shadow, outline and fill. Measuring and layout leave the engine unchanged,
 * while drawing updates its cache, so concurrent drawing with one engine needs outside locking.
 */
#include "text/text_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/text_util.h"
#include "text/glyph_raster.h"
#include "text/unicode.h"

namespace vesperine {

namespace {

const FontFace& face_at(const TextEngine& engine, int face) {
  // An index outside 0..3 is a programming error; at() makes it loud.
  return *engine.faces.at(static_cast<std::size_t>(face));
}

// Size is the height from ascender to descender, not the em. A face with 950 and -250 at size 24
// has scale 0.02, so its em of 1000 units is 20 pixels.
float scale_of(const FontFace& f, float size) { return size / static_cast<float>(f.ascender - f.descender); }

// Pen positions of one line: kerning before each glyph after the first, then its advance.
TextLine line_glyph_run(const FontFace& f, float s, std::u32string_view text) {
  TextLine line;
  line.glyphs.reserve(text.size());
  float pen = 0;
  std::uint16_t prev = 0;
  // A separate flag is needed because 0, the initial prev, is also a real glyph id.
  bool first = true;
  for (char32_t ch : text) {
    const std::uint16_t g = f.glyph_index(ch);
    if (!first) pen += static_cast<float>(f.kerning(prev, g)) * s;
    line.glyphs.push_back(PlacedGlyph{g, pen});
    pen += static_cast<float>(f.advance(g)) * s;
    prev = g;
    first = false;
  }
  line.width = pen;
  return line;
}

// Same arithmetic as line_glyph_run, so a measured line and its run agree exactly.
float measure_run(const FontFace& f, float s, std::u32string_view text) {
  float pen = 0;
  std::uint16_t prev = 0;
  bool first = true;
  for (char32_t ch : text) {
    const std::uint16_t g = f.glyph_index(ch);
    if (!first) pen += static_cast<float>(f.kerning(prev, g)) * s;
    pen += static_cast<float>(f.advance(g)) * s;
    prev = g;
    first = false;
  }
  return pen;
}

// Packs face, glyph and pixel size into separate bit ranges: face 1, glyph 5 and size 24 give
// 0x0000000100050018. The clamp keeps px within its 16 bits, so it cannot spill into the glyph.
std::uint64_t cache_key(int face, std::uint16_t glyph, std::int32_t px) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(face)) << 32) | (std::uint64_t{glyph} << 16) |
         static_cast<std::uint64_t>(std::clamp(px, 0, 65535));
}

// A single glyph mask larger than this is treated as having no pixels: only an
// absurd size could ask for it, and it must not exhaust memory.
constexpr std::int64_t kMaxMaskBytes = std::int64_t{1} << 26;

}  // namespace

TextEngine text_engine_new() {
  BuiltinFonts fonts = load_builtin_fonts();
  // Stops here because every layout or measurement needs a face to index.
  if (!fonts.error.empty()) throw std::runtime_error(fonts.error);
  TextEngine engine;
  engine.faces = std::move(fonts.faces);
  return engine;
}

float text_block_height(const TextLayout& layout) {
  // Also keeps size() - 1 below from wrapping round.
  if (layout.lines.empty()) return 0;
  // The first line counts as 1.25 ascents and each further one as a line height: ascent 20, line
  // height 30 and 3 lines give 25 + 60 = 85.
  return 1.25f * layout.ascent + static_cast<float>(layout.lines.size() - 1) * layout.line_height;
}

float widest_line(const TextLayout& layout) {
  float w = 0;
  for (const TextLine& l : layout.lines) w = std::max(w, l.width);
  return w;
}

float measure_text(const TextEngine& engine, int face, float size, std::string_view text) {
  const FontFace& f = face_at(engine, face);
  return measure_run(f, scale_of(f, size), decode_utf8(text));
}

// Wraps greedily. Each newline starts a new paragraph, and runs of other white space shrink to one
// space. Empty text still gives one empty line, and a final newline adds another.
TextLayout layout_text(const TextEngine& engine, int face, float size, std::string_view text, float max_width) {
  const FontFace& f = face_at(engine, face);
  const float s = scale_of(f, size);
  TextLayout layout;
  layout.face = face;
  layout.size = size;
  // Faces other than 0 get 12 percent extra: 1200 units with no gap at scale 0.02 make 24, then
  // 26.88.
  layout.line_height = s * static_cast<float>(f.ascender - f.descender + f.line_gap) * (face != 0 ? 1.12f : 1.0f);
  layout.ascent = s * static_cast<float>(f.ascender);
  const float space = static_cast<float>(f.advance(f.glyph_index(U' '))) * s;

  const std::u32string all = decode_utf8(text);
  // rest and the word lists are views into all, which must stay alive and unchanged until the loop
  // ends.
  std::u32string_view rest = all;
  while (true) {
    const std::size_t nl = rest.find(U'\n');
    const std::u32string_view paragraph = rest.substr(0, nl);
    // Words of the paragraph, split at white space.
    std::vector<std::u32string_view> words;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      while (i < paragraph.size() && is_unicode_white_space(paragraph[i])) ++i;
      const std::size_t start = i;
      while (i < paragraph.size() && !is_unicode_white_space(paragraph[i])) ++i;
      if (i > start) words.push_back(paragraph.substr(start, i - start));
    }
    if (words.empty()) {
      // A paragraph without words keeps its place as a blank line.
      layout.lines.emplace_back();
    } else {
      std::vector<std::u32string_view> current;
      float v = 0;
      auto close_line = [&] {
        std::u32string joined;
        for (std::size_t k = 0; k < current.size(); ++k) {
          if (k > 0) joined.push_back(U' ');
          joined.append(current[k]);
        }
        layout.lines.push_back(line_glyph_run(f, s, joined));
        current.clear();
      };
      for (std::u32string_view word : words) {
        const float w = measure_run(f, s, word);
        // An estimate from separately measured words: kerning against the spaces is left out, so
        // the width stored by line_glyph_run can differ a little. With v = 60, a space of 5 and a
        // word of 40, next is 105 and a limit of 100 forces a break.
        const float next = current.empty() ? w : v + space + w;
        // A word wider than max_width gets a line of its own and is not split. The test for an
        // empty line prevents a blank line before it.
        if (!current.empty() && next > max_width) {
          close_line();
          current.push_back(word);
          v = w;
        } else {
          current.push_back(word);
          v = next;
        }
      }
      close_line();
    }
    if (nl == std::u32string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  return layout;
}

TextLayout fit_text(const TextEngine& engine, int face, std::string_view text, float max_width, float max_height,
                    float start_size, float min_size) {
  // Accepts lines up to 2 percent too wide, though wrapping still uses max_width itself.
  const float allowed = 1.02f * max_width;
  float size = start_size;
  // Bounded: a NaN or non-positive minimum could otherwise shrink for ever.
  for (int step = 0;; ++step) {
    TextLayout layout = layout_text(engine, face, size, text, max_width);
    const bool fits = text_block_height(layout) <= max_height && widest_line(layout) <= allowed;
    // At the minimum size the layout is returned even if it does not fit, so callers cannot take
    // the result as proof of a fit.
    if (fits || size <= min_size || step >= 200) return layout;
    const float next = size * 0.93f;
    // Each step takes off 7 percent, 100 to 93 to 86.49, and the last one lands exactly on
    // min_size.
    size = next > min_size ? next : min_size;
  }
}

std::shared_ptr<const GlyphMask> cached_glyph(TextEngine& engine, int face, std::uint16_t glyph, std::int32_t px) {
  // Over the limit the whole cache is dropped. Masks already handed out live on through their
  // shared pointers.
  if (engine.glyph_cache.size() > kGlyphCacheLimit) engine.glyph_cache.clear();
  // Clamped before both the key and the scale are made, so a cached mask matches the size in its
  // key.
  px = std::clamp(px, 0, 65535);
  const std::uint64_t key = cache_key(face, glyph, px);
  if (auto it = engine.glyph_cache.find(key); it != engine.glyph_cache.end()) return it->second;

  std::shared_ptr<GlyphMask> mask;
  const FontFace& f = face_at(engine, face);
  const GlyphOutline* outline = f.outline(glyph);
  if (outline && !outline->ops.empty()) {
    const float scale = static_cast<float>(px) / static_cast<float>(f.ascender - f.descender);
    // Bounds are rounded outwards so that partly covered edge pixels fit. y changes sign, so the
    // top comes from y_max. The 64-bit values keep right - left from overflowing.
    const std::int64_t left = saturate_to_i32(std::floor(outline->x_min * scale));
    const std::int64_t top = saturate_to_i32(std::floor(-outline->y_max * scale));
    const std::int64_t right = saturate_to_i32(std::ceil(outline->x_max * scale));
    const std::int64_t bottom = saturate_to_i32(std::ceil(-outline->y_min * scale));
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    if (width >= 1 && height >= 1 && width * height <= kMaxMaskBytes) {
      mask = std::make_shared<GlyphMask>();
      mask->width = static_cast<std::int32_t>(width);
      mask->height = static_cast<std::int32_t>(height);
      mask->left = static_cast<std::int32_t>(left);
      mask->top = static_cast<std::int32_t>(top);
      mask->coverage.assign(static_cast<std::size_t>(width * height), 0);
      draw_glyph_mask(*outline, scale, mask->left, mask->top, mask->width, mask->height, mask->coverage);
      ++engine.glyphs_rasterised;
    }
  }
  // A null mask is stored too, so a glyph without pixels, such as the space, is not worked out
  // again on each draw.
  engine.glyph_cache.emplace(key, mask);
  return mask;
}

void draw_glyphs(TextEngine& engine, Canvas& canvas, const TextLayout& layout, float x, float y, float block_width,
                 TextAlign alignment, Color colour, float opacity) {
  if (opacity_weight(opacity) == 0) return;
  // Masks come in whole pixel sizes while pen positions keep the exact one: size 24.4 draws
  // 24-pixel glyphs with the spacing of 24.4.
  const std::int32_t px = std::clamp(round_to_i32(layout.size), 0, 65535);
  for (std::size_t k = 0; k < layout.lines.size(); ++k) {
    const TextLine& line = layout.lines[k];
    float start = x;
    // For x = 10, a block of 200 and a line of 120, centring starts at 50 and right alignment at
    // 90.
    if (alignment == TextAlign::Centre) start = x + (block_width - line.width) * 0.5f;
    else if (alignment != TextAlign::Left) start = x + block_width - line.width;
    const std::int64_t baseline =
        round_to_i32(y + layout.ascent + static_cast<float>(k) * layout.line_height);
    for (const PlacedGlyph& g : line.glyphs) {
      std::shared_ptr<const GlyphMask> mask = cached_glyph(engine, layout.face, g.id, px);
      if (!mask) continue;
      // Summed in 64 bits so that the range test below sees the true position before it is
      // narrowed.
      const std::int64_t col = std::int64_t{round_to_i32(start + g.x)} + mask->left;
      const std::int64_t row = baseline + mask->top;
      if (col > std::numeric_limits<std::int32_t>::max() || col < std::numeric_limits<std::int32_t>::min() ||
          row > std::numeric_limits<std::int32_t>::max() || row < std::numeric_limits<std::int32_t>::min()) {
        continue;  // far outside any canvas
      }
      canvas_draw_mask(canvas, static_cast<std::int32_t>(col), static_cast<std::int32_t>(row), mask->width,
                       mask->height, mask->coverage, colour, opacity);
    }
  }
}

void draw_text_block(TextEngine& engine, Canvas& canvas, const TextLayout& layout, float x, float y,
                     float block_width, TextAlign alignment, const TextStyle& style) {
  // Negated so that a NaN opacity draws nothing.
  if (!(style.opacity > 0.003f)) return;
  const Color black{0, 0, 0};
  // The order matters: shadow first, then outline, then the text, so that each covers the one
  // before.
  if (style.shadow) {
    // The offset grows with the size within limits: size 36 gives d = 2, a shadow 2 pixels right
    // and 2.6 down.
    const float d = std::clamp(layout.size / 18.0f, 1.0f, 6.0f);
    draw_glyphs(engine, canvas, layout, x + d, y + 1.3f * d, block_width, alignment, black, 0.55f * style.opacity);
  }
  if (style.outline) {
    const float o = std::clamp(layout.size / 22.0f, 1.0f, 4.0f);
    const float q = 0.7f * o;
    // The outline is eight shifted copies in black. The 0.7 factor puts the diagonal ones about as
    // far out as the straight ones: for o = 2, (1.4, 1.4) is 1.98 away.
    const float offsets[8][2] = {{-o, 0}, {o, 0}, {0, -o}, {0, o}, {-q, -q}, {q, q}, {-q, q}, {q, -q}};
    for (const auto& off : offsets) {
      draw_glyphs(engine, canvas, layout, x + off[0], y + off[1], block_width, alignment, black, 0.85f * style.opacity);
    }
  }
  draw_glyphs(engine, canvas, layout, x, y, block_width, alignment, style.colour, style.opacity);
}

float draw_text(TextEngine& engine, Canvas& canvas, int face, float size, std::string_view text, float x, float y,
                TextAlign alignment, const TextStyle& style) {
  // With no practical width limit, lines break at newlines alone.
  const TextLayout layout = layout_text(engine, face, size, text, std::numeric_limits<float>::max());
  const float w = widest_line(layout);
  float left = x;
  // x is the anchor: the left edge, centre or right edge of the widest line. The block is moved to
  // suit and its lines are then left-aligned inside it, so shorter lines share the left edge.
  if (alignment == TextAlign::Centre) left = x - 0.5f * w;
  else if (alignment != TextAlign::Left) left = x - w;
  draw_text_block(engine, canvas, layout, left, y, w, TextAlign::Left, style);
  return w;
}

}  // namespace vesperine
