// Renders one test card with every canvas primitive and each face at 100 px,
// writes it as test_card.png in the folder the test runs in (the build folder under CTest)
// for a person to look at, and checks it coarsely by ink boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/picture.h"
#include "support/picture_file.h"
#include "text/text_engine.h"

namespace vesperine {
namespace {

struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
// Pixels within a region whose red channel is above a level.
Ink bright_ink(const Canvas& c, int rx0, int ry0, int rx1, int ry1, int level) {
  Ink b;
  for (int y = ry0; y < ry1; ++y)
    for (int x = rx0; x < rx1; ++x)
      if (c.pixels[(static_cast<std::size_t>(y) * c.width + x) * 4] > level) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

TEST(TestCard, EveryPrimitiveAndFace) {
  TextEngine engine = text_engine_new();
  Canvas c(1280, 720);
  canvas_fill_diagonal_gradient(c, Color{28, 32, 58}, Color{92, 52, 74});

  // Left column: shapes and pictures.
  canvas_fill_rect(c, 20, 20, 120, 60, Color{220, 60, 60}, 1);
  canvas_fill_rect(c, 80, 50, 120, 60, Color{60, 200, 90}, 0.5f);
  canvas_round_rect(c, 220, 20, 160, 90, 24, Color{245, 190, 60}, 1);
  canvas_gradient_rect(c, 20, 130, 360, 40, Color{255, 255, 255}, Color{40, 120, 255}, 1, 0.2f);
  canvas_vertical_gradient(c, 20, 180, 360, 60, Color{255, 120, 0}, Color{0, 0, 0}, 1, 0);

  std::vector<std::uint8_t> checker(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool on = ((x / 8) + (y / 8)) % 2 == 0;
      std::uint8_t* p = &checker[(y * 64 + x) * 4];
      p[0] = on ? 250 : 30;
      p[1] = on ? 250 : 30;
      p[2] = on ? 250 : 90;
      p[3] = static_cast<std::uint8_t>(x < 32 ? 255 : 96);
    }
  canvas_blit(c, checker, 64, 64, 20, 260, 1, false);
  canvas_blit(c, checker, 64, 64, 94, 260, 1, true);
  canvas_draw_image(c, checker, 64, 64, 168, 260, 120, 120, 1, false);  // enlarged: bilinear
  canvas_draw_image(c, checker, 64, 64, 298, 260, 30, 30, 1, false);    // reduced: box
  const auto gradient = make_gradient_picture(64, 36, Color{255, 0, 0}, Color{0, 0, 255});
  canvas_draw_image(c, gradient, 64, 36, 298, 300, 80, 45, 0.8f, false);

  // Right column: each face at 100 px, white with shadow, on a black band.
  canvas_fill_rect(c, 400, 0, 880, 720, Color{0, 0, 0}, 1);
  const char* samples[4] = {"Playfair Qg", "Figtree Qg", "SemiBold Qg", "Bold Qg"};
  TextStyle style;
  style.shadow = true;
  float widths[4];
  for (int face = 0; face < 4; ++face) {
    widths[face] = draw_text(engine, c, face, 100, samples[face], 440, 20 + 130.0f * face, TextAlign::Left, style);
  }
  TextStyle outlined;
  outlined.outline = true;
  outlined.colour = Color{255, 220, 120};
  draw_text(engine, c, 3, 40, "STRASSE", 640, 560, TextAlign::Centre, outlined);

  // The opaque red box keeps its colour where nothing else falls on it.
  const std::uint8_t* red = &c.pixels[(40 * 1280 + 40) * 4];
  EXPECT_EQ(red[0], 220);
  EXPECT_EQ(red[1], 60);
  EXPECT_EQ(red[3], 255);

  const auto vignette = vignette_mask(1280, 720);
  canvas_darken(c, vignette, 166);

  const std::filesystem::path card = std::filesystem::current_path() / "test_card.png";
  ASSERT_TRUE(test::write_picture_file(card, 1280, 720, c.pixels.data()));
  ASSERT_TRUE(std::filesystem::exists(card));

  // Coarse checks: each face's ink lies in its band, starts near x = 440, and is
  // about as wide as measured; capitals reach well above the baseline.
  for (int face = 0; face < 4; ++face) {
    const int band_top = 20 + 130 * face;
    const Ink ink = bright_ink(c, 400, band_top, 1280, band_top + 130, 128);
    ASSERT_GT(ink.x1, 0) << face;
    EXPECT_NEAR(ink.x0, 445, 8) << face;
    EXPECT_NEAR(ink.x1 - ink.x0, widths[face], 0.08f * widths[face]) << face;
    EXPECT_GT(ink.y1 - ink.y0, 70) << face;  // cap height plus the descender of g
    EXPECT_LT(ink.y1 - ink.y0, 125) << face;
  }
  // The vignette darkened the corners.
  EXPECT_LT(c.pixels[(719 * 1280 + 0) * 4 + 0], 60);
}

}  // namespace
}  // namespace vesperine
