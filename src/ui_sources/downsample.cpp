// Live preview reduction. Each row is a plain loop over row pointers with a
// fixed stride for the common steps, so the compiler turns it into vector code
// (SSE2 on x86-64, NEON on ARM) without intrinsics.

#include "ui_sources/downsample.h"

#include <bit>
#include <cstring>

namespace vesperine {

namespace {

// Alpha is the fourth byte of a pixel; as a 32-bit word it sits at the top on
// little-endian machines and at the bottom on big-endian ones.
constexpr std::uint32_t kOpaque = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

// Step 2: one 64-bit load holds a kept pixel and the one skipped after it, so
// the row is a narrowing copy the compiler vectorises with whole-vector loads.
void row_step2(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t count) {
  for (std::size_t x = 0; x < count; ++x) {
    std::uint64_t two;
    std::memcpy(&two, src + x * 8, 8);
    const auto kept = static_cast<std::uint32_t>(std::endian::native == std::endian::little ? two : two >> 32);
    const std::uint32_t px = kept | kOpaque;
    std::memcpy(dst + x * 4, &px, 4);
  }
}

// Any other step; a step known at compile time lets the loop vectorise too.
template <std::size_t Step>
void row_fixed(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t count) {
  for (std::size_t x = 0; x < count; ++x) {
    std::uint32_t px;
    std::memcpy(&px, src + x * Step * 4, 4);
    px |= kOpaque;
    std::memcpy(dst + x * 4, &px, 4);
  }
}

void row_any(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t count, std::size_t stride) {
  for (std::size_t x = 0; x < count; ++x, src += stride, dst += 4) {
    std::uint32_t px;
    std::memcpy(&px, src, 4);
    px |= kOpaque;
    std::memcpy(dst, &px, 4);
  }
}

}  // namespace

void downsample_rgba_into(const RgbaFrame& frame, std::uint32_t step, RgbaFrame& out) {
  if (step == 0) step = 1;
  out.width = frame.width / step;
  out.height = frame.height / step;
  if (frame.pixels.size() < std::size_t{frame.width} * frame.height * 4) {
    out.width = out.height = 0;  // a frame shorter than its size says is not read
    out.pixels.clear();
    return;
  }
  const std::size_t count = out.width;
  out.pixels.resize(count * out.height * 4);
  const std::size_t src_row_bytes = std::size_t{step} * frame.width * 4;
  const std::uint8_t* src = frame.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (std::uint32_t y = 0; y < out.height; ++y, src += src_row_bytes, dst += count * 4) {
    switch (step) {
      case 1: row_fixed<1>(src, dst, count); break;
      case 2: row_step2(src, dst, count); break;
      case 4: row_fixed<4>(src, dst, count); break;
      default: row_any(src, dst, count, std::size_t{step} * 4); break;
    }
  }
}

RgbaFrame downsample_rgba(const RgbaFrame& frame, std::uint32_t step) {
  RgbaFrame out;
  downsample_rgba_into(frame, step, out);
  return out;
}

}  // namespace vesperine
