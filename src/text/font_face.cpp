/*
 * Turns a font file in memory into a FontFace and answers look-ups on it. parse_font_face passes
 * the bytes to FontFaceBuilder::build, which opens them with FreeType, copies metrics, character
 * map, advances, outlines and the raw kerning table into the face, and then releases FreeType;
 * later look-ups read those copies. Reader supplies bounds-checked big-endian reads, both for
 * glyph header boxes during the build and for the kerning table on each pair look-up.
 * load_builtin_fonts runs the embedded fonts through the same path and gives back either the full
 * set or an error.
 */
#include "text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>

#include "embedded/font_figtree_bold.h"
#include "embedded/font_figtree_regular.h"
#include "embedded/font_figtree_semibold.h"
#include "embedded/font_playfair_regular.h"

namespace vesperine {

std::uint16_t FontFace::glyph_index(char32_t ch) const {
  auto it = cmap_.find(ch);
  return it == cmap_.end() ? 0 : it->second;
}

int FontFace::advance(std::uint16_t glyph) const { return glyph < advances_.size() ? advances_[glyph] : 0; }

int FontFace::kerning(std::uint16_t left, std::uint16_t right) const {
  if (kern_table_.empty()) return 0;
  // The raw table is walked again for each pair; no result is kept between calls.
  return legacy_kern_value(kern_table_, left, right);
}

const GlyphOutline* FontFace::outline(std::uint16_t glyph) const {
  return glyph < outlines_.size() ? &outlines_[glyph] : nullptr;
}

// ---- Legacy kerning table ----

namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  // The second test subtracts instead of adding, so a huge offset cannot wrap round. With 10
  // bytes, has(8, 2) holds and has(9, 2) does not.
  bool has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  // A read past the end gives 0, so damaged offsets cannot leave the buffer. Where a real 0 must
  // be told from a missing value, call has first.
  std::uint16_t u16(std::size_t at) const {
    return has(at, 2) ? static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]) : 0;
  }
  std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const {
    return (static_cast<std::uint32_t>(u16(at)) << 16) | u16(at + 2);
  }
  std::uint8_t u8(std::size_t at) const { return has(at, 1) ? bytes[at] : 0; }
};

// body: the subtable's bytes after its header; sub: the whole subtable (format 2 offsets count from it).
int kern_format0(const Reader& r, std::size_t body, std::uint16_t left, std::uint16_t right) {
  const std::uint16_t pairs = r.u16(body);
  const std::uint32_t want = (std::uint32_t{left} << 16) | right;
  std::size_t lo = 0, hi = pairs;
  // The pair count and three search hints take eight bytes. Each entry after them takes six: left
  // glyph, right glyph, signed value.
  const std::size_t first = body + 8;
  // One check covers the whole array. A subtable that claims more pairs than it holds contributes
  // nothing, not even the pairs that are present.
  if (!r.has(first, std::size_t{pairs} * 6)) return 0;
  // Binary search over [lo, hi), which relies on entries sorted by left glyph and then right
  // glyph. Left 5 and right 9 make the key 0x00050009, so one comparison orders both.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::uint32_t key = r.u32(first + mid * 6);
    if (key == want) return r.s16(first + mid * 6 + 4);
    if (key < want) lo = mid + 1; else hi = mid;
  }
  return 0;
}

int kern_format2(const Reader& r, std::size_t sub, std::size_t body, std::uint16_t left, std::uint16_t right) {
  auto class_of = [&](std::size_t table, std::uint16_t glyph) -> int {
    const std::uint16_t first = r.u16(table);
    const std::uint16_t count = r.u16(table + 2);
    // Testing glyph < first beforehand keeps the difference from going negative. The result is -1
    // for a glyph outside the range because 0 can be a stored class value.
    if (glyph < first || glyph - first >= count) return -1;
    return r.u16(table + 4 + 2 * std::size_t(glyph - first));
  };
  const int lc = class_of(sub + r.u16(body + 2), left);
  const int rc = class_of(sub + r.u16(body + 4), right);
  if (lc < 0 || rc < 0) return 0;
  // Left class values already include the array offset and the row width.
  return r.s16(sub + static_cast<std::size_t>(lc) + static_cast<std::size_t>(rc));
}

int kern_format3(const Reader& r, std::size_t body, std::uint16_t left, std::uint16_t right) {
  const std::uint16_t glyphs = r.u16(body);
  const std::uint8_t values = r.u8(body + 2);
  const std::uint8_t left_classes = r.u8(body + 3);
  const std::uint8_t right_classes = r.u8(body + 4);
  if (left >= glyphs || right >= glyphs) return 0;
  // Four arrays follow the six-byte header: values of two bytes, a left class byte per glyph, a
  // right class byte per glyph, and a grid of value indices with one row per left class. With body
  // 0, 3 values and 10 glyphs they start at 6, 12, 22 and 32.
  const std::size_t value_at = body + 6;
  const std::size_t left_at = value_at + 2 * std::size_t{values};
  const std::size_t right_at = left_at + glyphs;
  const std::size_t index_at = right_at + glyphs;
  const std::uint8_t lc = r.u8(left_at + left);
  const std::uint8_t rc = r.u8(right_at + right);
  if (lc >= left_classes || rc >= right_classes) return 0;
  const std::uint8_t vi = r.u8(index_at + std::size_t{lc} * right_classes + rc);
  if (vi >= values) return 0;
  return r.s16(value_at + 2 * std::size_t{vi});
}

}  // namespace

int legacy_kern_value(std::span<const std::uint8_t> table, std::uint16_t left, std::uint16_t right) {
  const Reader r{table};
  int total = 0;
  // The first word selects the header layout; a version that matches neither branch leaves the
  // total at 0. An empty table reads as version 0 with a count of 0 and so also gives 0.
  if (r.u16(0) == 0) {
    // Microsoft header: version 0, subtables with 6-byte headers.
    const std::uint16_t count = r.u16(2);
    std::size_t at = 4;
    for (std::uint16_t i = 0; i < count && r.has(at, 6); ++i) {
      const std::uint16_t length = r.u16(at + 2);
      const std::uint16_t coverage = r.u16(at + 4);
      // This layout keeps the format in the high byte and the flags in the low byte: 0x0001 is a
      // horizontal subtable of format 0.
      const int format = coverage >> 8;
      const bool horizontal = coverage & 1;
      const bool minimum = coverage & 2;
      const bool cross = coverage & 4;
      const bool replace = coverage & 8;
      if (horizontal && !minimum && !cross) {
        int v = 0;
        if (format == 0) v = kern_format0(r, at + 6, left, right);
        else if (format == 2) v = kern_format2(r, at, at + 6, left, right);
        // Subtables add up unless the replace bit discards the sum so far: 10 followed by a
        // replacing -30 gives -30, not -20.
        total = replace ? v : total + v;
      }
      // A length below the header size cannot lead to the next subtable, and 0 would read the same
      // one again. The walk ends there and keeps what it has summed.
      if (length < 6) break;
      at += length;
    }
  } else if (r.u32(0) == 0x00010000u) {
    // Apple header: version 1.0, subtables with 8-byte headers.
    const std::uint32_t count = r.u32(4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count && r.has(at, 8); ++i) {
      const std::uint32_t length = r.u32(at);
      const std::uint16_t coverage = r.u16(at + 4);
      // The bytes are the other way round from the Microsoft layout: format low, flags high. The
      // direction bit is also reversed, since here a set bit means vertical.
      const int format = coverage & 0xFF;
      const bool vertical = coverage & 0x8000;
      const bool cross = coverage & 0x4000;
      const bool variation = coverage & 0x2000;
      if (!vertical && !cross && !variation) {
        if (format == 0) total += kern_format0(r, at + 8, left, right);
        else if (format == 2) total += kern_format2(r, at, at + 8, left, right);
        else if (format == 3) total += kern_format3(r, at + 8, left, right);
      }
      if (length < 8) break;
      at += length;
    }
  }
  return total;
}

// ---- Parsing through FreeType ----

struct FontFaceBuilder {
  // FontFace names this struct as a friend, so it has to stay outside the unnamed namespace; that
  // friendship lets build fill the private containers.
  static FontFaceResult build(std::span<const unsigned char> bytes);
};

namespace {

// Owns one FreeType instance. lib is null if start-up failed, which build checks before using it.
// Copying is disabled because two owners would release the same handle twice.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { if (FT_Init_FreeType(&lib) != 0) lib = nullptr; }
  ~FtLibrary() { if (lib) FT_Done_FreeType(lib); }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};
struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() { if (face) FT_Done_Face(face); }
};

// Callbacks for FT_Outline_Decompose. FreeType passes the Decomposer back as user, and each
// callback appends one PathOp to out in font units. They return 0 because any other value stops
// the decomposition.
struct Decomposer {
  GlyphOutline* out;
  float last_x = 0, last_y = 0;
  static int move(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    PathOp op;
    op.verb = PathVerb::Move;
    op.x[0] = static_cast<float>(to->x);
    op.y[0] = static_cast<float>(to->y);
    d->out->ops.push_back(op);
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    PathOp op;
    op.verb = PathVerb::Line;
    op.x[0] = static_cast<float>(to->x);
    op.y[0] = static_cast<float>(to->y);
    d->out->ops.push_back(op);
    return 0;
  }
  static int conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    PathOp op;
    op.verb = PathVerb::Quad;
    op.x[0] = static_cast<float>(c->x);
    op.y[0] = static_cast<float>(c->y);
    op.x[1] = static_cast<float>(to->x);
    op.y[1] = static_cast<float>(to->y);
    d->out->ops.push_back(op);
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    PathOp op;
    op.verb = PathVerb::Cubic;
    op.x[0] = static_cast<float>(c1->x);
    op.y[0] = static_cast<float>(c1->y);
    op.x[1] = static_cast<float>(c2->x);
    op.y[1] = static_cast<float>(c2->y);
    op.x[2] = static_cast<float>(to->x);
    op.y[2] = static_cast<float>(to->y);
    d->out->ops.push_back(op);
    return 0;
  }
};

}  // namespace

FontFaceResult FontFaceBuilder::build(std::span<const unsigned char> bytes) {
  FtLibrary ft;
  if (!ft.lib) return {nullptr, "the font library could not start"};
  // Declared after ft so that it is destroyed first on each return path: a face has to be released
  // before its library.
  FtFace f;
  // FreeType reads from the caller's buffer without copying it, so bytes must stay valid until
  // this function returns. The finished face keeps no pointer into it.
  if (FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &f.face) != 0) {
    return {nullptr, "the font file could not be read"};
  }
  FT_Face face = f.face;
  if (!FT_IS_SCALABLE(face)) return {nullptr, "the font has no outlines"};

  auto out = std::make_shared<FontFace>();
  out->family = face->family_name ? face->family_name : "";
  out->style = face->style_name ? face->style_name : "";
  out->units_per_em = face->units_per_EM;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF. Bit 7 of fsSelection is the font's
  // request to use its typographic metrics.
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7))) {
    out->ascender = os2->sTypoAscender;
    out->descender = os2->sTypoDescender;
    out->line_gap = os2->sTypoLineGap;
  } else if (hhea) {
    out->ascender = hhea->Ascender;
    out->descender = hhea->Descender;
    out->line_gap = hhea->Line_Gap;
  } else {
    out->ascender = face->ascender;
    out->descender = face->descender;
    // height is the distance between baselines and descender is negative, so height 1200, ascender
    // 950 and descender -250 leave a gap of 0.
    out->line_gap = face->height - face->ascender + face->descender;
  }
  // The text engine divides by this difference to get its scale, so zero or less must be refused
  // here.
  if (out->ascender - out->descender <= 0) return {nullptr, "the font's vertical metrics are unusable"};

  // Character map (Unicode), copied so that look-ups never touch FreeType again.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    FT_UInt gid = 0;
    FT_ULong ch = FT_Get_First_Char(face, &gid);
    // FreeType reports the end of the map with glyph 0.
    while (gid != 0) {
      if (gid <= 0xFFFF) out->cmap_.emplace(static_cast<char32_t>(ch), static_cast<std::uint16_t>(gid));
      ch = FT_Get_Next_Char(face, ch, &gid);
    }
  }

  // Glyph ids are stored in 16 bits, so entries past 65535 could not be addressed.
  const FT_Long count = std::min<FT_Long>(face->num_glyphs, 65536);
  // Both vectors are sized up front and indexed by glyph id. A glyph that is skipped below keeps
  // its place, with an empty outline.
  out->advances_.resize(static_cast<std::size_t>(count));
  out->outlines_.resize(static_cast<std::size_t>(count));
  // Glyph bounds as the glyph headers state them (TrueType outlines); the
  // outline's control box serves other formats.
  std::vector<std::uint8_t> head, loca, glyf;
  auto load_table = [&](FT_ULong tag, std::vector<std::uint8_t>& into) {
    FT_ULong len = 0;
    // The call with a null buffer asks for the length alone; the second call copies the data. On
    // failure the vector stays empty, which sends header_bounds to its fallback.
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0) return;
    into.resize(len);
    if (FT_Load_Sfnt_Table(face, tag, 0, into.data(), &len) != 0) into.clear();
  };
  load_table(TTAG_head, head);
  load_table(TTAG_loca, loca);
  load_table(TTAG_glyf, glyf);
  const Reader head_r{head}, loca_r{loca}, glyf_r{glyf};
  // Offset 50 in head says how loca stores offsets: 1 means 32-bit byte offsets. Otherwise entries
  // are 16-bit and hold half the offset, so 300 stands for byte 600.
  const bool long_loca = head_r.s16(50) == 1;
  auto header_bounds = [&](FT_Long g, GlyphOutline& o) {
    if (head.size() < 54 || glyf.empty()) return false;
    const std::size_t gi = static_cast<std::size_t>(g);
    const std::size_t at = long_loca ? loca_r.u32(4 * gi) : std::size_t{loca_r.u16(2 * gi)} * 2;
    const std::size_t end = long_loca ? loca_r.u32(4 * gi + 4) : std::size_t{loca_r.u16(2 * gi + 2)} * 2;
    // A glyph's data begins with a ten-byte header: the contour count, then four bounds. A glyph
    // with no data has equal start and end offsets and fails the middle test. Both loca entries
    // must exist, as a read past the end would pass for offset 0.
    if (!loca_r.has(long_loca ? 4 * gi : 2 * gi, long_loca ? 8 : 4) || end < at + 10 || !glyf_r.has(at, 10)) {
      return false;
    }
    o.x_min = glyf_r.s16(at + 2);
    o.y_min = glyf_r.s16(at + 4);
    o.x_max = glyf_r.s16(at + 6);
    o.y_max = glyf_r.s16(at + 8);
    return true;
  };

  // Zeroed so that the shift and delta fields are 0 and coordinates reach the callbacks unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Decomposer::move;
  funcs.line_to = &Decomposer::line;
  funcs.conic_to = &Decomposer::conic;
  funcs.cubic_to = &Decomposer::cubic;
  for (FT_Long g = 0; g < count; ++g) {
    const auto gi = static_cast<FT_UInt>(g);
    FT_Fixed adv = 0;
    if (FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &adv) == 0) out->advances_[g] = static_cast<int>(adv);
    // One glyph that cannot be loaded does not fail the font. Its advance was stored above, so it
    // still takes up its width.
    if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) continue;
    GlyphOutline& o = out->outlines_[g];
    Decomposer d{&o};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) {
      // Drops the operations appended before the failure, since half a contour would fill wrongly.
      o.ops.clear();
      continue;
    }
    // The control box encloses control points as well as the curve, so it can be larger than the
    // ink but does not cut it off.
    if (!header_bounds(g, o)) {
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      o.x_min = static_cast<float>(box.xMin);
      o.y_min = static_cast<float>(box.yMin);
      o.x_max = static_cast<float>(box.xMax);
      o.y_max = static_cast<float>(box.yMax);
    }
  }

  // Only the legacy kerning table is used; positioning tables are deliberately ignored.
  FT_ULong kern_len = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &kern_len) == 0 && kern_len > 0) {
    out->kern_table_.resize(kern_len);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, out->kern_table_.data(), &kern_len) != 0) out->kern_table_.clear();
  }
  return {std::move(out), {}};
}

FontFaceResult parse_font_face(std::span<const unsigned char> bytes) { return FontFaceBuilder::build(bytes); }

// ---- Built-in faces ----

namespace {
// Ties an embedded font's byte accessor to the metrics it must have; name is used in error
// messages.
struct ExpectedMetrics {
  const char* name;
  std::span<const unsigned char> (*bytes)();
  int units_per_em, ascender, descender, line_gap;
};
}  // namespace

BuiltinFonts load_builtin_fonts() {
  // The position in this array becomes the face index that callers pass, so the order must not
  // change.
  const ExpectedMetrics expected[kBuiltinFaceCount] = {
      {"Playfair Display Regular", &embedded_font_playfair_regular, 1000, 1082, -251, 0},
      {"Figtree Regular", &embedded_font_figtree_regular, 1000, 950, -250, 0},
      {"Figtree SemiBold", &embedded_font_figtree_semibold, 1000, 950, -250, 0},
      {"Figtree Bold", &embedded_font_figtree_bold, 1000, 950, -250, 0},
  };
  BuiltinFonts fonts;
  fonts.faces.reserve(kBuiltinFaceCount);
  for (const ExpectedMetrics& e : expected) {
    FontFaceResult r = parse_font_face(e.bytes());
    if (!r.face) {
      fonts.error = std::string("The built-in font ") + e.name + " could not be read: " + r.error + ".";
      // One failure empties the list, so a caller does not get faces at shifted indices.
      fonts.faces.clear();
      return fonts;
    }
    // Every size and line position depends on these; a different build of a font would move all text.
    if (r.face->units_per_em != e.units_per_em || r.face->ascender != e.ascender ||
        r.face->descender != e.descender || r.face->line_gap != e.line_gap) {
      fonts.error = std::string("The built-in font ") + e.name + " has unexpected metrics.";
      fonts.faces.clear();
      return fonts;
    }
    fonts.faces.push_back(std::move(r.face));
  }
  return fonts;
}

}  // namespace vesperine
