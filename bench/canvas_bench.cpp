// Canvas primitives on a 1920 x 1080 picture, each also as a multiple of a
// memcpy of that picture (counter x_memcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "canvas/canvas.h"
#include "picture_baseline.h"

namespace vesperine::bench {
namespace {

// Fills every byte, alpha included, with repeatable noise: the index times an odd constant,
// keeping bits 13 to 20 of the product. Byte 0 is 0 and byte 1 is 2654435761 >> 13 = 324027, cut
// to 187. Alpha therefore varies from pixel to pixel, which BM_BlitSourceAlpha relies on to meet
// more than one alpha value.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return p;
}

void BM_Memcpy(benchmark::State& state) {
  // Filling both buffers here touches their memory before the copy runs, so first-use page faults
  // stay out of the lambda.
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
  run_as_ratio(state, [&] { std::memcpy(b.data(), a.data(), kBytes); });
}
BENCHMARK(BM_Memcpy);

void BM_BlitOpaque(benchmark::State& state) {
  Canvas c(kW, kH);
  // The noise is made outside the lambda, which holds the blit alone.
  const auto src = picture(kW, kH);
  run_as_ratio(state, [&] { canvas_blit(c, src, kW, kH, 0, 0, 1.0f, false); });
}
BENCHMARK(BM_BlitOpaque);

void BM_FillOpaque(benchmark::State& state) {
  Canvas c(kW, kH);
  run_as_ratio(state, [&] { canvas_fill_rect(c, 0, 0, kW, kH, Color{10, 20, 30}, 1.0f); });
}
BENCHMARK(BM_FillOpaque);

void BM_FillBlend(benchmark::State& state) {
  // The canvas is built once, so each run blends over the result of the run before; the noise is
  // only its starting content.
  Canvas c(kW, kH, picture(kW, kH));
  run_as_ratio(state, [&] { canvas_fill_rect(c, 0, 0, kW, kH, Color{10, 20, 30}, 0.4f); });
}
BENCHMARK(BM_FillBlend);

void BM_BlitBlend(benchmark::State& state) {
  Canvas c(kW, kH, picture(kW, kH));
  const auto src = picture(kW, kH);
  run_as_ratio(state, [&] { canvas_blit(c, src, kW, kH, 0, 0, 0.6f, false); });
}
BENCHMARK(BM_BlitBlend);

void BM_BlitSourceAlpha(benchmark::State& state) {
  Canvas c(kW, kH, picture(kW, kH));
  const auto src = picture(kW, kH);
  // Full opacity with the last flag set: the one difference from BM_BlitBlend's call besides the
  // opacity, over the same starting canvas.
  run_as_ratio(state, [&] { canvas_blit(c, src, kW, kH, 0, 0, 1.0f, true); });
}
BENCHMARK(BM_BlitSourceAlpha);

void BM_Vignette(benchmark::State& state) {
  Canvas c(kW, kH, picture(kW, kH));
  // The mask depends only on the size, so one is made up front and reused by every run.
  const auto mask = vignette_mask(kW, kH);
  run_as_ratio(state, [&] { canvas_darken(c, mask, 166); });
}
BENCHMARK(BM_Vignette);

void BM_ScaleBilinear720To1080(benchmark::State& state) {
  Canvas c(kW, kH);
  const auto src = picture(1280, 720);
  // 1280 to 1920 and 720 to 1080 are both an enlargement of 1.5.
  run_as_ratio(state, [&] { canvas_draw_image(c, src, 1280, 720, 0, 0, kW, kH, 1.0f, false); });
}
BENCHMARK(BM_ScaleBilinear720To1080);

void BM_ScaleBox4KTo1080(benchmark::State& state) {
  Canvas c(kW, kH);
  const auto src = picture(3840, 2160);
  // Each canvas pixel covers exactly 2 x 2 source pixels.
  run_as_ratio(state, [&] { canvas_draw_image(c, src, 3840, 2160, 0, 0, kW, kH, 1.0f, false); });
}
BENCHMARK(BM_ScaleBox4KTo1080);

// The corner second source: a 1080p frame reduced into a box 0.36 of the picture wide (3 x 3 box).
void BM_ScaleBox1080ToCorner(benchmark::State& state) {
  Canvas c(kW, kH);
  const auto src = picture(kW, kH);
  // 691.2 x 388.8, so the source shrinks by about 2.78 on each axis.
  const float w = 0.36f * kW, h = w * 9 / 16;
  run_as_ratio(state, [&] { canvas_draw_image(c, src, kW, kH, 1171.2f, 129.6f, w, h, 1.0f, false); });
}
BENCHMARK(BM_ScaleBox1080ToCorner);

// Slow zoom: the prepared 1080p picture drawn 1.03 times larger, about its centre.
void BM_ScaleBilinearSlowZoom(benchmark::State& state) {
  Canvas c(kW, kH);
  const auto src = picture(kW, kH);
  const float z = 1.03f;
  run_as_ratio(state, [&] {
    // The picture becomes 1977.6 x 1112.4 at (-23.04, -16.2). It overhangs all four edges, so the
    // whole canvas is still covered.
    canvas_draw_image(c, src, kW, kH, -(z - 1) * kW * 0.4f, -(z - 1) * kH * 0.5f, z * kW, z * kH, 1.0f, false);
  });
}
BENCHMARK(BM_ScaleBilinearSlowZoom);

// A 720p camera frame at framing zoom 1.5 over the whole picture.
void BM_ScaleBilinearCameraZoom(benchmark::State& state) {
  Canvas c(kW, kH);
  const auto src = picture(1280, 720);
  run_as_ratio(state, [&] {
    // The target is 2880 x 1620 at (-672, -216), 2.25 times the source size, and about 853 x 480
    // source pixels remain in view.
    canvas_draw_image(c, src, 1280, 720, -0.35f * kW, -0.2f * kH, 1.5f * kW, 1.5f * kH, 1.0f, false);
  });
}
BENCHMARK(BM_ScaleBilinearCameraZoom);

void BM_DiagonalGradient(benchmark::State& state) {
  Canvas c(kW, kH);
  run_as_ratio(state, [&] { canvas_fill_diagonal_gradient(c, Color{28, 32, 58}, Color{92, 52, 74}); });
}
BENCHMARK(BM_DiagonalGradient);

}  // namespace
}  // namespace vesperine::bench
