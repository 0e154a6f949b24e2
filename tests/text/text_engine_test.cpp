#include "text/text_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text/glyph_raster.h"
#include "text/upper_case.h"

namespace vesperine {
namespace {

constexpr float kHuge = std::numeric_limits<float>::max();

class TextEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new TextEngine(text_engine_new()); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  TextEngine& engine() { return *engine_; }
  static TextEngine* engine_;
};
TextEngine* TextEngineTest::engine_ = nullptr;

std::vector<std::uint16_t> ids(const TextLine& l) {
  std::vector<std::uint16_t> v;
  for (const PlacedGlyph& g : l.glyphs) v.push_back(g.id);
  return v;
}

// Ink box of pixels whose red channel passes a test.
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
template <class Pred>
Ink ink(const Canvas& c, Pred pred) {
  Ink b;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      if (pred(c.pixels[(static_cast<std::size_t>(y) * c.width + x) * 4])) {
        b.x0 = std::min<int>(b.x0, x);
        b.y0 = std::min<int>(b.y0, y);
        b.x1 = std::max<int>(b.x1, x + 1);
        b.y1 = std::max<int>(b.y1, y + 1);
      }
  return b;
}

TEST_F(TextEngineTest, SizeIsDescenderToAscender) {
  const TextLayout serif = layout_text(engine(), 0, 100, "Grace", kHuge);
  EXPECT_FLOAT_EQ(serif.line_height, 100.0f);
  EXPECT_NEAR(serif.ascent, 81.17f, 0.01f);
  const TextLayout sans = layout_text(engine(), 1, 100, "Grace", kHuge);
  EXPECT_FLOAT_EQ(sans.line_height, 112.0f);
  EXPECT_NEAR(sans.ascent, 79.17f, 0.01f);
  const TextLayout two = layout_text(engine(), 1, 50, "one\ntwo", kHuge);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_NEAR(text_block_height(two), 1.25f * 39.583f + 56.0f, 0.01f);
  // Positions are sums of advances (no legacy kerning in these faces).
  const FontFace& f = *engine().faces[1];
  const float s = 100.0f / 1200.0f;
  EXPECT_FLOAT_EQ(measure_text(engine(), 1, 100, "AV"),
                  f.advance(f.glyph_index(U'A')) * s + f.advance(f.glyph_index(U'V')) * s);
  EXPECT_FLOAT_EQ(sans.lines[0].glyphs[1].x, f.advance(f.glyph_index(U'G')) * s);
  EXPECT_FLOAT_EQ(measure_text(engine(), 1, 100, ""), 0.0f);
}

TEST_F(TextEngineTest, LineBreakingTable) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two  words", {"two words"}},
      {" lead", {"lead"}},
      {"trail \t", {"trail"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n", {"a", ""}},
      {"", {""}},
      {"   ", {""}},
      {"a\r\nb", {"a", "b"}},                          // CR is white space: a Windows line end is one break
      {"x\xC2\xA0y\xE3\x80\x80z\xE2\x80\x83w", {"x y z w"}},  // no-break space, ideographic, em space
      {"a\xC2\x85" "b", {"a b"}},                        // NEL is white space, not a line break
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},       // zero-width space is not White_Space
  };
  for (const Case& c : cases) {
    const TextLayout l = layout_text(engine(), 1, 40, c.text, kHuge);
    ASSERT_EQ(l.lines.size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const TextLine want = layout_text(engine(), 1, 40, c.lines[i], kHuge).lines[0];
      EXPECT_EQ(ids(l.lines[i]), ids(want)) << c.text << " line " << i;
      EXPECT_FLOAT_EQ(l.lines[i].width, want.width) << c.text << " line " << i;
    }
  }
}

TEST_F(TextEngineTest, GreedyWrapAtWholeWords) {
  const float size = 40;
  const float space = measure_text(engine(), 1, size, " ");
  const float ab = measure_text(engine(), 1, size, "ab");
  const float cd = measure_text(engine(), 1, size, "cd");
  const float exact = ab + space + cd;
  EXPECT_EQ(layout_text(engine(), 1, size, "ab cd", exact).lines.size(), 1u);  // exactly as wide: stays
  EXPECT_EQ(layout_text(engine(), 1, size, "ab cd", std::nextafter(exact, 0.0f)).lines.size(), 2u);

  // A word wider than the box stands alone and is never split.
  const TextLayout l = layout_text(engine(), 1, size, "ab extraordinarily cd", ab + 1);
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(ids(l.lines[1]), ids(layout_text(engine(), 1, size, "extraordinarily", kHuge).lines[0]));
  EXPECT_GT(l.lines[1].width, ab + 1);
  EXPECT_EQ(ids(l.lines[2]), ids(layout_text(engine(), 1, size, "cd", kHuge).lines[0]));
  EXPECT_EQ(layout_text(engine(), 1, size, "ab cd", -1).lines.size(), 2u);
  EXPECT_EQ(layout_text(engine(), 1, size, "ab cd", std::nanf("")).lines.size(), 1u);
}

TEST_F(TextEngineTest, MissingCharactersUseGlyphZero) {
  const TextLayout l = layout_text(engine(), 0, 50, "\xF0\x9F\x98\x80\xFF", kHuge);
  ASSERT_EQ(l.lines[0].glyphs.size(), 2u);  // the emoji and one replacement for the bad byte
  // A cut sequence is one replacement, as everywhere else the program reads UTF-8.
  EXPECT_EQ(layout_text(engine(), 0, 50, "a\xE2\x80", kHuge).lines[0].glyphs.size(), 2u);
  EXPECT_EQ(l.lines[0].glyphs[0].id, 0);
  const FontFace& f = *engine().faces[0];
  EXPECT_FLOAT_EQ(measure_text(engine(), 0, 50, "\xF0\x9F\x98\x80"), f.advance(0) * (50.0f / 1333.0f));
}

TEST_F(TextEngineTest, FitTextShrinksBySevenPercentSteps) {
  const char* verse = "For God so loved the world that he gave his only Son";
  // Fits at once: no shrinking.
  EXPECT_FLOAT_EQ(fit_text(engine(), 1, verse, 5000, 500, 72, 30).size, 72.0f);
  // Never fits: the minimum, even though it overflows.
  const TextLayout tiny = fit_text(engine(), 1, verse, 50, 10, 72, 30);
  EXPECT_FLOAT_EQ(tiny.size, 30.0f);
  EXPECT_GT(text_block_height(tiny), 10.0f);
  // One step: fits at 66.96 but not at 72.
  const float h1 = text_block_height(layout_text(engine(), 1, 66.96f, "Amen", kHuge));
  EXPECT_NEAR(fit_text(engine(), 1, "Amen", 5000, h1 + 0.01f, 72, 30).size, 66.96f, 1e-3);
  // Width may exceed the box by 2 %.
  const float w = measure_text(engine(), 1, 72, "Hallelujah");
  EXPECT_FLOAT_EQ(fit_text(engine(), 1, "Hallelujah", w / 1.019f, 500, 72, 30).size, 72.0f);
  EXPECT_LT(fit_text(engine(), 1, "Hallelujah", w / 1.021f, 500, 72, 30).size, 72.0f);
  // Bad bounds still end.
  EXPECT_GE(fit_text(engine(), 1, verse, 50, 10, 72, std::nanf("")).lines.size(), 1u);
  EXPECT_GE(fit_text(engine(), 1, verse, 50, 10, 72, -5).lines.size(), 1u);
}

TEST_F(TextEngineTest, GlyphMaskBoundsAndCoverage) {
  TextEngine e = text_engine_new();
  const FontFace& f = *e.faces[3];
  const std::uint16_t gid = f.glyph_index(U'I');
  const auto mask = cached_glyph(e, 3, gid, 100);
  ASSERT_NE(mask, nullptr);
  const GlyphOutline& o = *f.outline(gid);
  const float s = 100.0f / 1200.0f;
  EXPECT_EQ(mask->left, static_cast<int>(std::floor(o.x_min * s)));
  EXPECT_EQ(mask->top, static_cast<int>(std::floor(-o.y_max * s)));
  EXPECT_EQ(mask->width, static_cast<int>(std::ceil(o.x_max * s)) - mask->left);
  EXPECT_EQ(mask->height, static_cast<int>(std::ceil(-o.y_min * s)) - mask->top);
  EXPECT_LT(mask->top, 0);
  // A bold I is a solid bar: the middle of its middle row is fully covered.
  const int mid = mask->height / 2;
  EXPECT_EQ(mask->coverage[static_cast<std::size_t>(mid) * mask->width + mask->width / 2], 255);
  // The space has no outline: cached as none.
  EXPECT_EQ(cached_glyph(e, 3, f.glyph_index(U' '), 100), nullptr);
  EXPECT_EQ(cached_glyph(e, 3, gid, 0), nullptr);
}

TEST(GlyphRasteriser, CoverageOfASquare) {
  // A square from (1.5, 1) to (3.5, 3) on a 5 x 4 grid.
  GlyphOutline sq;
  auto pt = [](PathVerb v, float x, float y) {
    PathOp op;
    op.verb = v;
    op.x[0] = x;
    op.y[0] = y;
    return op;
  };
  // Font coordinates grow upwards; with f = 1 and top = -4, y' = -y + 4.
  sq.ops = {pt(PathVerb::Move, 1.5f, 3), pt(PathVerb::Line, 3.5f, 3), pt(PathVerb::Line, 3.5f, 1),
            pt(PathVerb::Line, 1.5f, 1)};
  std::vector<std::uint8_t> m(5 * 4, 0);
  draw_glyph_mask(sq, 1.0f, 0, -4, 5, 4, m);
  const std::vector<std::uint8_t> want = {0, 0,   0,   0,   0,  //
                                          0, 127, 255, 127, 0,  //
                                          0, 127, 255, 127, 0,  //
                                          0, 0,   0,   0,   0};
  EXPECT_EQ(m, want);
  // A mask smaller than the outline only takes what fits.
  std::vector<std::uint8_t> small(3, 0);
  draw_glyph_mask(sq, 1.0f, 0, -4, 5, 4, small);
}

TEST(GlyphRasteriser, CurvedOutlinesCoverTheirArea) {
  // A disc of radius 10 centred at (12, 12) in mask pixels, once from four
  // cubic arcs and once from eight quadratic ones; the total coverage is its area.
  const float cx = 12, cy = -12, r = 10, k = 0.5523f * r;
  auto op = [](PathVerb v, std::initializer_list<float> xy) {
    PathOp o;
    o.verb = v;
    int i = 0;
    for (auto it = xy.begin(); it != xy.end(); it += 2, ++i) {
      o.x[i] = *it;
      o.y[i] = *(it + 1);
    }
    return o;
  };
  GlyphOutline cubic;
  cubic.ops = {op(PathVerb::Move, {cx + r, cy}),
               op(PathVerb::Cubic, {cx + r, cy + k, cx + k, cy + r, cx, cy + r}),
               op(PathVerb::Cubic, {cx - k, cy + r, cx - r, cy + k, cx - r, cy}),
               op(PathVerb::Cubic, {cx - r, cy - k, cx - k, cy - r, cx, cy - r}),
               op(PathVerb::Cubic, {cx + k, cy - r, cx + r, cy - k, cx + r, cy})};
  GlyphOutline quad;
  quad.ops.push_back(op(PathVerb::Move, {cx + r, cy}));
  const float pi = 3.14159265f;
  for (int i = 0; i < 8; ++i) {
    const float a0 = i * pi / 4, a1 = (i + 1) * pi / 4, am = (a0 + a1) / 2;
    const float rc = r / std::cos(pi / 8);  // control point on the tangents' crossing
    quad.ops.push_back(op(PathVerb::Quad, {cx + rc * std::cos(am), cy + rc * std::sin(am), cx + r * std::cos(a1),
                                           cy + r * std::sin(a1)}));
  }
  for (const GlyphOutline* o : {&cubic, &quad}) {
    std::vector<std::uint8_t> m(24 * 24, 0);
    draw_glyph_mask(*o, 1.0f, 0, 0, 24, 24, m);
    double sum = 0;
    for (std::uint8_t v : m) sum += v / 255.0;
    EXPECT_NEAR(sum, pi * r * r, 0.02 * pi * r * r) << (o == &cubic ? "cubic" : "quad");
    EXPECT_GE(m[12 * 24 + 12], 254);  // centre covered (float sums may end a hair below 1)
    EXPECT_EQ(m[0], 0);               // corner empty
  }
}

TEST_F(TextEngineTest, GlyphCacheRasterisesOnceAndEmptiesAbove6000) {
  TextEngine e = text_engine_new();
  Canvas c(400, 100);
  draw_text(e, c, 1, 40, "abcab", 0, 0, TextAlign::Left, TextStyle{});
  EXPECT_EQ(e.glyphs_rasterised, 3u);
  draw_text(e, c, 1, 40, "abc", 0, 0, TextAlign::Left, TextStyle{});
  EXPECT_EQ(e.glyphs_rasterised, 3u);
  draw_text(e, c, 1, 41, "a", 0, 0, TextAlign::Left, TextStyle{});  // another pixel size
  EXPECT_EQ(e.glyphs_rasterised, 4u);

  // Fill the cache to 6001 entries: the next look-up empties it first.
  for (std::uint32_t g = 0; e.glyph_cache.size() < 6001; ++g) e.glyph_cache.emplace((std::uint64_t{7} << 32) | g, nullptr);
  ASSERT_EQ(e.glyph_cache.size(), 6001u);
  draw_text(e, c, 1, 40, "a", 0, 0, TextAlign::Left, TextStyle{});
  EXPECT_EQ(e.glyphs_rasterised, 5u);
  EXPECT_EQ(e.glyph_cache.size(), 1u);
  // 6000 entries are kept.
  for (std::uint32_t g = 0; e.glyph_cache.size() < 6000; ++g) e.glyph_cache.emplace((std::uint64_t{7} << 32) | g, nullptr);
  draw_text(e, c, 1, 40, "a", 0, 0, TextAlign::Left, TextStyle{});
  EXPECT_EQ(e.glyph_cache.size(), 6000u);
  EXPECT_EQ(e.glyphs_rasterised, 5u);
}

TEST_F(TextEngineTest, DrawTextAlignsTheBlockByItsWidestLine) {
  Canvas c(800, 300);
  const float w = draw_text(engine(), c, 1, 60, "HHHHHH\nHH", 400, 10, TextAlign::Centre, TextStyle{});
  EXPECT_FLOAT_EQ(w, measure_text(engine(), 1, 60, "HHHHHH"));
  const Ink first = ink(c, [](int r) { return r > 128; });
  ASSERT_FALSE(first.empty());
  // Both lines start at the block's left edge: the ink of the second line begins where the first does.
  Canvas line2(800, 300);
  line2.pixels = c.pixels;
  canvas_fill_rect(line2, 0, 0, 800, 10 + 60 * 0.7917f * 1.1f, Color{0, 0, 0}, 1);  // hide line one
  const Ink second = ink(line2, [](int r) { return r > 128; });
  EXPECT_EQ(second.x0, first.x0);
  EXPECT_NEAR(0.5f * (first.x0 + first.x1), 400.0f, 3.0f);
  // Right alignment ends the block at x; any other value counts as right.
  Canvas r(800, 100);
  draw_text(engine(), r, 1, 60, "HH", 700, 0, static_cast<TextAlign>(7), TextStyle{});
  const Ink ri = ink(r, [](int v) { return v > 128; });
  EXPECT_LE(ri.x1, 700);
  EXPECT_GE(ri.x1, 690);
  // Empty text and near-zero opacity draw nothing.
  Canvas e(100, 100);
  const auto before = e.pixels;
  EXPECT_EQ(draw_text(engine(), e, 0, 60, "", 10, 10, TextAlign::Left, TextStyle{}), 0.0f);
  TextStyle faint;
  faint.opacity = 0.003f;
  draw_text(engine(), e, 0, 60, "H", 10, 10, TextAlign::Left, faint);
  EXPECT_EQ(e.pixels, before);
}

TEST_F(TextEngineTest, ShadowAndOutlineOffsets) {
  TextStyle style;
  style.shadow = true;
  Canvas c(300, 300);
  canvas_fill_rect(c, 0, 0, 300, 300, Color{128, 128, 128}, 1);
  draw_text(engine(), c, 3, 100, "I", 100, 100, TextAlign::Left, style);
  // Coverage 255 blends with weight 255, so the fill reaches 254 over grey 128.
  const Ink fill = ink(c, [](int r) { return r > 140; });
  const Ink shadow = ink(c, [](int r) { return r < 116; });
  // Offset (5.56, 7.22): columns round(105.56) - 100 = 6, baseline round(186.39) - round(179.17) = 7.
  // Edge pixels are partly covered, so the ink boxes agree to a pixel.
  EXPECT_NEAR(shadow.x1 - fill.x1, 6, 1);
  EXPECT_NEAR(shadow.y1 - fill.y1, 7, 1);
  EXPECT_NEAR(shadow.x0 - fill.x0, 6, 1);

  TextStyle outlined;
  outlined.outline = true;
  Canvas d(300, 300);
  canvas_fill_rect(d, 0, 0, 300, 300, Color{128, 128, 128}, 1);
  draw_text(engine(), d, 3, 100, "I", 100, 100, TextAlign::Left, outlined);
  const Ink f2 = ink(d, [](int r) { return r > 140; });
  const Ink o2 = ink(d, [](int r) { return r < 116; });
  EXPECT_NEAR(f2.x0 - o2.x0, 4, 1);  // outline offset clamped to 4
  EXPECT_NEAR(o2.x1 - f2.x1, 4, 1);
  EXPECT_NEAR(f2.y0 - o2.y0, 4, 1);
  EXPECT_NEAR(o2.y1 - f2.y1, 4, 1);
}

TEST(UpperCase, FullUnicodeMapping) {
  EXPECT_EQ(to_upper_text("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(to_upper_text("\xC3\x9F"), "SS");
  EXPECT_EQ(to_upper_text("amazing grace, \xC3\xA9t\xC3\xA9"), "AMAZING GRACE, \xC3\x89T\xC3\x89");
  EXPECT_EQ(to_upper_text("istanbul"), "ISTANBUL");  // no Turkish dotted I whatever the locale
  EXPECT_EQ(to_upper_text("\xEF\xAC\x81"), "FI");    // the fi ligature
  EXPECT_EQ(to_upper_text(""), "");
}

// ---- Legacy kerning tables, built by hand ----

void put16(std::vector<std::uint8_t>& v, int x) {
  v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, static_cast<int>(x >> 16));
  put16(v, static_cast<int>(x & 0xFFFF));
}

TEST(LegacyKerning, Formats0And2And3) {
  // Microsoft header, one format 0 subtable with two pairs, one format 2 subtable.
  std::vector<std::uint8_t> t;
  put16(t, 0);
  put16(t, 2);
  // format 0: header 6 + 8 + 2 * 6 = 26 bytes
  put16(t, 0);
  put16(t, 26);
  put16(t, 0x0001);
  put16(t, 2);
  put16(t, 12);
  put16(t, 1);
  put16(t, 0);
  put16(t, 5);
  put16(t, 7);
  put16(t, -40);
  put16(t, 9);
  put16(t, 3);
  put16(t, 15);
  // format 2 subtable: header 6, body 8, left class table at 14, right at 20, array at 26
  const std::size_t sub = t.size();
  put16(t, 0);
  put16(t, 30);
  put16(t, 0x0201);
  put16(t, 2);   // row width in bytes
  put16(t, 14);  // left class table
  put16(t, 20);  // right class table
  put16(t, 26);  // array
  put16(t, 5);   // left: first glyph 5, one glyph, class value 26 (array offset, row 0)
  put16(t, 1);
  put16(t, 26);
  put16(t, 8);   // right: first glyph 8, one glyph, class value 2 (column 1)
  put16(t, 1);
  put16(t, 2);
  put16(t, 0);  // array[0][0]
  put16(t, -7);  // array[0][1]
  ASSERT_EQ(t.size() - sub, 30u);
  EXPECT_EQ(legacy_kern_value(t, 5, 7), -40);
  EXPECT_EQ(legacy_kern_value(t, 9, 3), 15);
  EXPECT_EQ(legacy_kern_value(t, 5, 8), -7);
  EXPECT_EQ(legacy_kern_value(t, 7, 5), 0);
  // Truncated or junk tables give 0 and never read past the end.
  for (std::size_t n = 0; n < t.size(); ++n) {
    legacy_kern_value(std::span<const std::uint8_t>(t.data(), n), 5, 7);
  }

  // Apple header with one format 3 subtable: 3 glyphs, 2 values, 2 x 2 classes.
  std::vector<std::uint8_t> a;
  put32(a, 0x00010000);
  put32(a, 1);
  const std::vector<std::uint8_t> body = {0, 3, 2, 2, 2, 0,  // glyph count, value count, classes, flags
                                          0, 0, 0xFF, 0xEC,  // values 0, -20
                                          0, 1, 1,           // left classes of glyphs 0..2
                                          0, 0, 1,           // right classes
                                          0, 0, 0, 1};       // index[left][right]
  put32(a, static_cast<std::uint32_t>(8 + body.size()));
  put16(a, 0x0003);
  put16(a, 0);
  a.insert(a.end(), body.begin(), body.end());
  EXPECT_EQ(legacy_kern_value(a, 1, 2), -20);
  EXPECT_EQ(legacy_kern_value(a, 0, 2), 0);
  EXPECT_EQ(legacy_kern_value(a, 2, 5), 0);
}

}  // namespace
}  // namespace vesperine
