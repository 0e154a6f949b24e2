// The Cameras & screens view's picture work, each figure as a ratio to a memcpy
// of one 1920 x 1080 RGBA picture measured in the same run:
// - the live tiles' reduction of a 1920 x 1080 frame at steps 2 (big preview) and 4 (list tiles);
// - the 640 x 360 thumbnail of a 6000 x 4000 photo (made on a job's thread);
// - one UI frame's preview work with four live tiles and the big preview, each with a new frame;
// - live: the App headless (the tests' fake GUI, real engine and FFmpeg players)
//   with the view open on four stand-in cameras (FFmpeg test pictures), paced at
//   the view's 33 ms repaint: UI-thread CPU per frame and texture uploads per
//   second, against the same view with no camera;
// - one camera search (run every 4 s while the view is open), as a share of a core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/app.h"
#include "media/ffmpeg_discovery.h"
#include "media/system_devices.h"
#include "picture_baseline.h"
#include "platform/clock.h"
#include "ui_sources/downsample.h"
#include "ui_sources/source_tiles.h"
#include "ui_sources/sources_support.h"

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

// As the UI update runs it: into a buffer kept from the previous frame.
void BM_DownsampleStep2Reused(benchmark::State& state) {
  const RgbaFrame f = picture(bench::kW, bench::kH);
  RgbaFrame out;
  bench::run_as_ratio(state, [&] {
    downsample_rgba_into(f, 2, out);
    benchmark::DoNotOptimize(out.pixels.data());
  });
}
BENCHMARK(BM_DownsampleStep2Reused)->Unit(benchmark::kMicrosecond);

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

// ---- Live tiles ----

// The view open in the main window (headless), with `cameras` stand-in cameras
// playing FFmpeg's SMPTE bars at 30 frames a second, the first one selected for
// the big preview when `selected`. Each iteration is one UI frame, started on
// the view's 33 ms repaint tick; the CPU column is the UI thread's CPU per
// frame. Counters: UI frames, preview uploads, new frames the players
// delivered and output picture uploads, each per second.
void BM_LiveTiles(benchmark::State& state) {
  const auto cameras = static_cast<std::size_t>(state.range(0));
  const bool selected = state.range(1) != 0;
  const std::optional<FfmpegInfo> real = find_ffmpeg("");
  if (!real) {
    state.SkipWithError("no ffmpeg");
    return;
  }
  test::TempDir dir;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cameras; ++i) names.push_back("Camera " + std::to_string(i + 1));
  const std::string stand_in = test::write_ffmpeg_stand_in(dir.path(), real->path.string(), names);
  test::FakeGui gui;
  AppEnv env = test::quiet_env(dir.path());
  env.find_ffmpeg = [stand_in](std::string_view) { return find_ffmpeg(stand_in); };
  // Cameras only: the whole-desktop entry would add a fifth live tile.
  env.list_cameras = [](const std::filesystem::path& ffmpeg) {
    std::vector<SourceChoice> list = list_dshow_capture_devices(ffmpeg);
    std::erase_if(list, [](const SourceChoice& c) { return c.id.starts_with("screen:"); });
    return list;
  };
  LaunchArgs args = test::fresh_args();
  args.sources = true;
  App app(gui, args, env);

  // Until every camera is listed and each live texture has had its first frame.
  const auto live_textures = [&] {
    std::size_t n = 0;
    for (const auto& [name, t] : app.preview_textures) n += t.frame != nullptr;
    return n;
  };
  const std::size_t wanted = cameras;  // the selected camera refreshes its big picture only
  const double settle_until = clock_seconds() + 60.0;
  while (clock_seconds() < settle_until) {
    gui.frame(app);
    if (selected && !app.selected_source && !app.strip_sources.empty()) {
      app.selected_source = Background::camera(app.strip_sources.front().id);
    }
    if (app.cameras_listed && app.strip_sources.size() >= cameras && live_textures() >= wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  if (live_textures() < wanted) {
    state.SkipWithError("the stand-in cameras gave no pictures");
    return;
  }
  // New frames the players delivered, seen as a change of each key's latest frame.
  std::map<std::string, SharedFrame> last;
  std::size_t delivered = 0;
  const auto count_delivered = [&] {
    for (const SourceChoice& c : app.strip_sources) {
      const std::string key = SourceKey::capture(c.id).str();
      SharedFrame f = app.engine->players->latest_frame(key);
      if (f && f != last[key]) ++delivered;
      last[key] = std::move(f);
    }
  };
  count_delivered();
  delivered = 0;
  const std::size_t uploads_before = app.ui.sources.preview_uploads;
  const auto output_uploads = [&] { return gui.textures["screen"].uploads + gui.textures["stream"].uploads; };
  const int output_uploads_before = output_uploads();
  const double t0 = clock_seconds();
  double next_tick = t0;
  for (auto _ : state) {
    state.PauseTiming();
    next_tick += 0.033;
    const double wait_s = next_tick - clock_seconds();
    if (wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
    count_delivered();
    state.ResumeTiming();
    gui.frame(app);
  }
  const double seconds = clock_seconds() - t0;
  state.counters["frames_per_s"] = static_cast<double>(state.iterations()) / seconds;
  state.counters["uploads_per_s"] = static_cast<double>(app.ui.sources.preview_uploads - uploads_before) / seconds;
  state.counters["delivered_per_s"] = static_cast<double>(delivered) / seconds;
  // The engine renders every tick while live previews run, so the two output
  // pictures are uploaded anew too, whatever the outputs show.
  state.counters["output_uploads_per_s"] = static_cast<double>(output_uploads() - output_uploads_before) / seconds;
  state.counters["tiles"] = static_cast<double>(cameras);
}
BENCHMARK(BM_LiveTiles)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
