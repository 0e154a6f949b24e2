// A parsed font face: the metrics, character map, advances, legacy kerning and
// glyph outlines the text engine uses, read once from the font file and then
// immutable (so it can be shared between engines without locks).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesperine {

enum class PathVerb : std::uint8_t { Move, Line, Quad, Cubic };

// One outline command in font units (y grows upwards). Move and Line use
// point 0; Quad uses 0 (control) and 1 (end); Cubic uses 0, 1 (controls) and 2.
struct PathOp {
  PathVerb verb = PathVerb::Move;
  float x[3] = {0, 0, 0};
  float y[3] = {0, 0, 0};
};

struct GlyphOutline {
  std::vector<PathOp> ops;  // empty: no outline (the space)
  // Glyph bounds in font units.
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class FontFace {
 public:
  std::string family;
  std::string style;
  int units_per_em = 0;
  int ascender = 0;   // OS/2 typographic values when the font asks for them, else the horizontal header's
  int descender = 0;  // negative below the baseline
  int line_gap = 0;

  // Character to glyph; 0 for a character the face lacks.
  std::uint16_t glyph_index(char32_t ch) const;
  // Advance width in font units.
  int advance(std::uint16_t glyph) const;
  // Pair adjustment from the legacy kerning table only, in font units.
  int kerning(std::uint16_t left, std::uint16_t right) const;
  // Null when the glyph id is out of range.
  const GlyphOutline* outline(std::uint16_t glyph) const;
  std::size_t glyph_count() const { return outlines_.size(); }
  bool has_legacy_kerning() const { return !kern_table_.empty(); }

 private:
  friend struct FontFaceBuilder;
  std::unordered_map<char32_t, std::uint16_t> cmap_;
  std::vector<int> advances_;
  std::vector<GlyphOutline> outlines_;
  std::vector<std::uint8_t> kern_table_;
};

struct FontFaceResult {
  std::shared_ptr<const FontFace> face;  // null on failure
  std::string error;
};

// Parses face number 0 of a TrueType/OpenType file held in memory.
FontFaceResult parse_font_face(std::span<const unsigned char> bytes);

// The pair value of a legacy 'kern' table (horizontal subtables of formats 0,
// 2 and 3, Microsoft or Apple header); 0 for no entry or a damaged table.
int legacy_kern_value(std::span<const std::uint8_t> table, std::uint16_t left, std::uint16_t right);

// The four built-in faces in their fixed order: 0 Playfair Display Regular,
// 1 Figtree Regular, 2 Figtree SemiBold, 3 Figtree Bold.
inline constexpr int kBuiltinFaceCount = 4;
struct BuiltinFonts {
  std::vector<std::shared_ptr<const FontFace>> faces;
  std::string error;  // empty when all four parsed and their metrics are as expected
};
BuiltinFonts load_builtin_fonts();

}  // namespace vesperine
