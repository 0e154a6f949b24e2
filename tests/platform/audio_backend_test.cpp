// The device layer's portable pieces: how a wave format description's
// encoding and container size become a sample format.
#include <gtest/gtest.h>

#include "platform/audio_backend.h"

namespace vesperine {
namespace {

TEST(WaveSampleFormat, ContainerAndEncodingDecide) {
  using E = WaveEncoding;
  using F = SampleFormat;
  struct Case {
    E encoding;
    unsigned bits;
    std::optional<F> format;
  };
  const Case cases[] = {
      {E::Float, 32, F::F32}, {E::Float, 64, F::F64}, {E::Float, 16, std::nullopt},
      {E::Pcm, 8, F::U8},     {E::Pcm, 16, F::I16},   {E::Pcm, 24, F::I24},
      // 24 valid bits in a 32-bit container: exchanged as 32-bit samples.
      {E::Pcm, 32, F::I32},   {E::Pcm, 64, F::I64},   {E::Pcm, 12, std::nullopt},
      {E::Other, 16, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wave_sample_format(c.encoding, c.bits), c.format)
        << static_cast<int>(c.encoding) << " " << c.bits << " bits";
  }
}

}  // namespace
}  // namespace vesperine
