// Frame delivery cost of the player registry, and picture-cache lookups.
// The delivery figure is the CPU time of this process (FFmpeg's own decoding runs
// in the child and is not counted) per second of 1080p30 video, as a share of one
// core; the baseline is a memcpy of the same 1920x1080 RGBA picture 30 times a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "media/picture_cache.h"
#include "media/player_registry.h"
#include "model/source_key.h"
#include "platform/process.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFrameBytes = 1920u * 1080 * 4;

double self_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double sys_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

long minor_faults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

fs::path make_clip() {
  const fs::path clip = fs::temp_directory_path() / ("vesperine-bench-" + std::to_string(getpid()) + ".mp4");
  run_with_timeout({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=1920x1080:r=30", "-t", "4", "-c:v", "mpeg4", "-q:v", "8", clip.string()},
                   false, false, 120000);
  return clip;
}

// Baseline: copying 30 pictures of 1920x1080 RGBA.
void BM_MemcpyThirtyFrames(benchmark::State& state) {
  std::vector<std::uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) {
      std::memcpy(b.data(), a.data(), kFrameBytes);
      benchmark::DoNotOptimize(b.data());
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyThirtyFrames)->Unit(benchmark::kMillisecond);

// One second of 1080p30 delivery at a time; the reported time is our CPU time
// per second of video (so "ms" is thousandths of a core).
void BM_DeliverOneSecondOf1080p30(benchmark::State& state) {
  const fs::path clip = make_clip();
  auto ffmpeg = std::make_shared<FfmpegLocation>();
  ffmpeg->set(fs::path("/usr/bin/ffmpeg"));
  MediaPlayers players(ffmpeg, nullptr);
  const std::string key = SourceKey::video(clip.string(), true, false).str();
  players.sync_media({key}, 1920, 1080);
  // Let the player reach its steady state.
  while (!players.latest_frame(key)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::size_t frames = 0;
  double sys_total = 0;
  long faults = 0;
  for (auto _ : state) {
    const double cpu0 = self_cpu_seconds();
    const double sys0 = sys_cpu_seconds();
    const long faults0 = minor_faults();
    const auto wall0 = std::chrono::steady_clock::now();
    const RgbaFrame* last = nullptr;
    // The compositor's side: sync and pick up the newest frame 30 times a second,
    // holding it while it draws.
    for (int tick = 0; tick < 30; ++tick) {
      players.sync_media({key}, 1920, 1080);
      SharedFrame f = players.latest_frame(key);
      if (f.get() != last) ++frames;
      last = f.get();
      if (f) benchmark::DoNotOptimize(f->pixels[f->pixels.size() / 2]);
      f.reset();
      std::this_thread::sleep_until(wall0 + std::chrono::milliseconds(33 * (tick + 1)));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.SetIterationTime((self_cpu_seconds() - cpu0) / wall);
    sys_total += sys_cpu_seconds() - sys0;
    faults += minor_faults() - faults0;
  }
  state.counters["kernel_share"] = benchmark::Counter(sys_total, benchmark::Counter::kAvgIterations);
  state.counters["page_faults_per_s"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
  state.counters["frames_seen_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
  players.stop_all_media();
  fs::remove(clip);
}
BENCHMARK(BM_DeliverOneSecondOf1080p30)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The floor: the same 1080p30 stream read straight from FFmpeg's pipe into one
// reused buffer, with no registry. Most of any delivery cost is the kernel's pipe copy.
void BM_BarePipeReadOneSecondOf1080p30(benchmark::State& state) {
  const fs::path clip = make_clip();
  SpawnOptions options;
  options.stdout_mode = Stdio::Pipe;
  auto spawned = spawn_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop",
                                "-1", "-i", "file:" + clip.string(), "-an", "-r", "30", "-f", "rawvideo", "-pix_fmt",
                                "rgba", "pipe:1"},
                               options);
  if (!spawned.ok()) {
    state.SkipWithError("ffmpeg did not start");
    return;
  }
  UniqueFd out = spawned.process->take_stdout();
  ::fcntl(out.get(), F_SETPIPE_SZ, 1 << 20);
  std::vector<std::uint8_t> buffer(kFrameBytes);
  for (int i = 0; i < 15; ++i) read_full(out.get(), buffer.data(), kFrameBytes);
  for (auto _ : state) {
    const double cpu0 = self_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) read_full(out.get(), buffer.data(), kFrameBytes);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.SetIterationTime((self_cpu_seconds() - cpu0) / wall);
  }
  spawned.process->kill();
  spawned.process->wait();
  fs::remove(clip);
}
BENCHMARK(BM_BarePipeReadOneSecondOf1080p30)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A hit in the picture cache (the compositor asks up to 30 times a second per picture).
void BM_PictureCacheHit(benchmark::State& state) {
  PictureCache cache(1);
  cache.cached_image("/nonexistent/picture.png");
  cache.wait_until_idle(std::chrono::seconds(5));
  for (auto _ : state) benchmark::DoNotOptimize(cache.cached_image("/nonexistent/picture.png"));
}
BENCHMARK(BM_PictureCacheHit);

}  // namespace
}  // namespace vesperine
