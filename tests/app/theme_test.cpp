#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/theme.h"
#include "app/widgets/widgets.h"
#include "embedded/font_symbols.h"

namespace vesperine {
namespace {

TEST(LevelMeter, ColourAndFillFollowTheDecibelBands) {
  struct Case {
    float peak;
    Rgb colour;
    float fraction;
  };
  const float minus3 = std::pow(10.0f, -3.0f / 20.0f);
  const Case cases[] = {
      {0.5f, palette::amber, 0.8996f},   // about -6 dB
      {0.1f, palette::green, 2.0f / 3},  // -20 dB
      {0.0f, palette::green, 0.0f},      // silence: empty track
      {0.0001f, palette::green, 0.0f},
      {1.0f, palette::red, 1.0f},
      {4.0f, palette::red, 1.0f},
      {std::nanf(""), palette::green, 0.0f},
      {minus3 * 1.001f, palette::red, 0.95f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    const MeterFill f = level_meter_fill(c.peak);
    EXPECT_EQ(f.colour.r, c.colour.r);
    EXPECT_EQ(f.colour.g, c.colour.g);
    EXPECT_NEAR(f.fraction, c.fraction, 0.002f);
  }
}

// Fonts added before the window opened are taken over by the first setup at the
// same scale, and by that one only: a later App (whose fonts the first one no
// longer owns) and another scale add their own.
TEST(ThemeFonts, PreparedFontsAreTakenOverOnceAtTheirScale) {
  ImGui::CreateContext();
  ThemeFonts prepared;
  prepare_theme_fonts(prepared, theme_font_files(), 1.0f);
  ImFont* body = prepared.baked.front().font;
  ThemeFonts first;
  setup_style(first, theme_font_files(), 1.0f);
  EXPECT_EQ(first.baked.front().font, body) << "the prepared fonts were added again";
  EXPECT_EQ(theme_fonts(), &first);
  ImGui::GetIO().Fonts->Build();

  ThemeFonts second;
  setup_style(second, theme_font_files(), 1.0f);
  EXPECT_EQ(theme_fonts(), &second);
  EXPECT_FALSE(ImGui::GetIO().Fonts->IsBuilt()) << "a second setup took over fonts it does not own";
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(second.baked.size()));

  ThemeFonts other_scale;
  prepare_theme_fonts(prepared, theme_font_files(), 1.0f);
  setup_style(other_scale, theme_font_files(), 2.0f);
  EXPECT_EQ(other_scale.scale, 2.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  ImGui::DestroyContext();
}

// The faces are read where the program image holds them: nothing is copied per
// face, and clearing or destroying the atlas never frees the program's bytes.
TEST(ThemeFonts, FacesAreReadInPlaceAndNeverFreed) {
  ImGui::CreateContext();
  const FontFiles files = theme_font_files();
  const std::vector<const void*> embedded = {files.figtree.data(), files.figtree_semi.data(),
                                             files.figtree_bold.data(), files.playfair.data(),
                                             embedded_font_symbols().data()};
  ThemeFonts fonts;
  setup_style(fonts, files, 1.0f);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->ConfigData.Size, 2 * static_cast<int>(fonts.baked.size()));  // each face and its symbols
  for (const ImFontConfig& cfg : atlas->ConfigData) {
    EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
    EXPECT_NE(std::find(embedded.begin(), embedded.end(), cfg.FontData), embedded.end());
  }
  ASSERT_TRUE(atlas->Build());
  ThemeFonts again;
  setup_style(again, files, 2.0f);  // clears the atlas and adds the faces anew
  ASSERT_TRUE(atlas->Build());
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace vesperine
