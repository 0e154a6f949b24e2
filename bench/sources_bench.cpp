// The Cameras & screens view's picture work, each figure as a ratio to a memcpy
// of one 1920 x 1080 RGBA picture measured in the same run:
// - the live tiles' reduction of a 1920 x 1080 frame at steps 2 (big preview) and 4 (list tiles);
// - the 640 x 360 thumbnail of a 6000 x 4000 photo (made on a job's thread);
// - one UI frame's preview work with four live tiles and the big preview, each with a new frame;
// - one camera search (run every 4 s while the view is open), as a share of a core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "picture_baseline.h"
#include "media/system_devices.h"
#include "ui_sources/source_tiles.h"

namespace vesperine {
namespace {

RgbaFrame picture(std::uint32_t w, std::uint32_t h) {
  RgbaFrame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

void BM_DownsampleStep2(benchmark::State& state) {
  const RgbaFrame f = picture(bench::kW, bench::kH);
  bench::run_as_ratio(state, [&] { benchmark::DoNotOptimize(downsample_rgba(f, 2)); });
}
BENCHMARK(BM_DownsampleStep2)->Unit(benchmark::kMicrosecond);

void BM_DownsampleStep4(benchmark::State& state) {
  const RgbaFrame f = picture(bench::kW, bench::kH);
  bench::run_as_ratio(state, [&] { benchmark::DoNotOptimize(downsample_rgba(f, 4)); });
}
BENCHMARK(BM_DownsampleStep4)->Unit(benchmark::kMicrosecond);

void BM_Thumbnail6000x4000(benchmark::State& state) {
  const RgbaFrame f = picture(6000, 4000);
  bench::run_as_ratio(state, [&] {
    benchmark::DoNotOptimize(box_thumbnail(f, kThumbnailWidth, kThumbnailHeight));
  });
}
BENCHMARK(BM_Thumbnail6000x4000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Four list tiles at step 4 and the selected source's big preview at step 2, all
// with a new frame: the most the UI thread reduces in one frame. At 30 new
// frames a second per source this is 4 x 30 list uploads (the selected source
// refreshes only its big picture) plus 30 big ones: at most 150 uploads a second.
void BM_FourLiveTilesOneFrame(benchmark::State& state) {
  const RgbaFrame f = picture(bench::kW, bench::kH);
  bench::run_as_ratio(state, [&] {
    for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(downsample_rgba(f, 4));
    benchmark::DoNotOptimize(downsample_rgba(f, 2));
  });
  state.counters["ui_ms_per_s_at_30fps"] = state.counters["median_us"] * 30.0 / 1000.0;
}
BENCHMARK(BM_FourLiveTilesOneFrame)->Unit(benchmark::kMicrosecond);

// One camera search on this computer, and its share of one core when it runs
// every 4 s (the view open, nothing changing).
void BM_CameraSearchShareOfACore(benchmark::State& state) {
  std::vector<double> t;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::thread([] { benchmark::DoNotOptimize(list_capture_devices("ffmpeg")); }).join();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  state.counters["search_ms"] = t[t.size() / 2] * 1000.0;
  state.counters["percent_of_core"] = t[t.size() / 2] / 4.0 * 100.0;
}
BENCHMARK(BM_CameraSearchShareOfACore)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperine
