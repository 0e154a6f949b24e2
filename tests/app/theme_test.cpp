#include <gtest/gtest.h>

#include <cmath>

#include "app/widgets/widgets.h"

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

}  // namespace
}  // namespace vesperine
