#pragma once
// Sample conversions between the device formats (16- and 32-bit integers,
// offset 16-bit, 32-bit float) and the engine's float samples, shared by every
// sound device layer and the mixer's resampler.
// The same on every platform; nothing left for Windows.

#include <cstdint>

namespace vesperine {

// Device sample -> float, nominally -1.0 .. 1.0.
inline float sample_to_float(float s) { return s; }
inline float sample_to_float(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }
inline float sample_to_float(std::uint16_t s) {
  // Offset encoding: 32768 is silence.
  return static_cast<float>(static_cast<std::int16_t>(s ^ 0x8000u)) * (1.0f / 32768.0f);
}
inline float sample_to_float(std::int32_t s) {
  return static_cast<float>(s) * (1.0f / 2147483648.0f);
}

// float -> device sample. Integer formats clamp or saturate out-of-range
// values and turn NaN into silence; F32 passes everything through.
template <class T>
T float_to_sample(float x);

template <>
inline float float_to_sample<float>(float x) {
  return x;
}
template <>
inline std::int16_t float_to_sample<std::int16_t>(float x) {
  if (x != x) return 0;
  float v = x * 32768.0f;
  if (v < -32768.0f) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<std::int16_t>(v);  // truncates toward zero
}
template <>
inline std::uint16_t float_to_sample<std::uint16_t>(float x) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(float_to_sample<std::int16_t>(x)) ^
                                    0x8000u);
}
template <>
inline std::int32_t float_to_sample<std::int32_t>(float x) {
  if (x != x) return 0;
  const double v = static_cast<double>(x) * 2147483648.0;
  if (v >= 2147483648.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);  // truncates toward zero
}

}  // namespace vesperine
