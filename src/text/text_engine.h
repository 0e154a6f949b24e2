// The text engine: the four built-in faces, measuring, line breaking at whole
// words, shrinking a text until it fits a box, and drawing glyphs onto a
// Canvas through a cache of rasterised coverage masks. Owned by the compositor
// and used only on its thread; it takes no locks.
//
// A text size is a number of pixels from the face's descender to its ascender
// (not the em): the scale is size / (ascender - descender) pixels per font unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/canvas.h"
#include "text/font_face.h"

namespace vesperine {

// Face indices of the built-in faces.
inline constexpr int kFacePlayfairRegular = 0;
inline constexpr int kFaceFigtreeRegular = 1;
inline constexpr int kFaceFigtreeSemiBold = 2;
inline constexpr int kFaceFigtreeBold = 3;

// The glyph cache is emptied whole when it holds more than this many entries.
inline constexpr std::size_t kGlyphCacheLimit = 6000;

struct GlyphMask {
  std::vector<std::uint8_t> coverage;  // width x height bytes, rows top to bottom
  std::int32_t width = 0;              // at least 1
  std::int32_t height = 0;             // at least 1
  std::int32_t left = 0;               // offset of the top-left pixel from the pen on the baseline
  std::int32_t top = 0;                // negative for ink above the baseline
};

struct PlacedGlyph {
  std::uint16_t id = 0;
  float x = 0;  // pen position from the line's start
};

struct TextLine {
  std::vector<PlacedGlyph> glyphs;
  float width = 0;  // the line's total advance
};

struct TextLayout {
  std::vector<TextLine> lines;
  int face = 0;
  float size = 0;
  float line_height = 0;
  float ascent = 0;
};

// The height every caller measures a laid-out block by.
float text_block_height(const TextLayout& layout);
// Width of the widest line (0 without lines).
float widest_line(const TextLayout& layout);

struct TextStyle {
  float opacity = 1;
  Color colour{255, 255, 255};
  bool shadow = false;
  bool outline = false;
};

enum class TextAlign : std::int32_t { Left = 0, Centre = 1, Right = 2 };

struct TextEngine {
  std::vector<std::shared_ptr<const FontFace>> faces;  // immutable after loading
  // Key: face (bits 32..), glyph id (bits 16..31), pixel size (bits 0..15). Null: no pixels.
  std::unordered_map<std::uint64_t, std::shared_ptr<const GlyphMask>> glyph_cache;
  std::uint64_t glyphs_rasterised = 0;  // how many masks were built, for tests and benchmarks
};

// Loads the four built-in faces; throws std::runtime_error when one cannot be
// parsed or has unexpected metrics (the fonts are part of the program).
TextEngine text_engine_new();

float measure_text(const TextEngine& engine, int face, float size, std::string_view text);
TextLayout layout_text(const TextEngine& engine, int face, float size, std::string_view text, float max_width);
TextLayout fit_text(const TextEngine& engine, int face, std::string_view text, float max_width, float max_height,
                    float start_size, float min_size);
float draw_text(TextEngine& engine, Canvas& canvas, int face, float size, std::string_view text, float x, float y,
                TextAlign alignment, const TextStyle& style);
void draw_text_block(TextEngine& engine, Canvas& canvas, const TextLayout& layout, float x, float y,
                     float block_width, TextAlign alignment, const TextStyle& style);
void draw_glyphs(TextEngine& engine, Canvas& canvas, const TextLayout& layout, float x, float y, float block_width,
                 TextAlign alignment, Color colour, float opacity);

// The cached mask of one glyph at a whole pixel size (null: nothing to draw).
// Empties the cache first when it holds more than kGlyphCacheLimit entries.
std::shared_ptr<const GlyphMask> cached_glyph(TextEngine& engine, int face, std::uint16_t glyph, std::int32_t px);

}  // namespace vesperine
