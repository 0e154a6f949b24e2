// Cost of the compositor loop itself. Baseline: a memcpy of one output picture.
//   BM_PictureMemcpy        baseline, one 1280x720 RGBA picture
//   BM_IdleTick             an idle engine's average tick (1 render in 32), allocations per tick;
//                           at 16x9 it is the loop's own cost
//   BM_RenderTick           a tick that renders and publishes both outputs (the small fill renderer)
//   BM_SceneTick            a tick of the real renderer with the full scene on air ("Same picture":
//                           picture background, six-line Scripture slide; lower third, ticker, logo
//                           and LIVE badge on the stream), at 720p, 1080p and 4K; the ticker moves,
//                           so every tick renders. cpu_percent_of_core: the median tick's thread CPU time at 30 a second
//   BM_QuietRender          the render an idle program makes about once a second (the state of a
//                           fresh start, the real renderer): median thread CPU time of that tick
//   BM_IdleThreadCpu        the real thread left idle for 2 s: share of one core the process used
//   BM_BareWakeupCpu        baseline for it: a bare thread waking 30 times a second
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <new>
#include <thread>
#include <vector>

#include "engine/compositor_thread.h"
#include "compositor/render_output.h"
#include "engine/operations.h"
#include "model/defaults.h"

namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vesperine {
namespace {

class NullSession final : public EncoderSink {
 public:
  bool encoder_running() const override { return true; }
  void push_stream_frame(const StreamPicture& p, std::int64_t) override { benchmark::DoNotOptimize(p.get()); }
};

SharedEngine make_engine(std::uint32_t w, std::uint32_t h) {
  LiveState live = live_state_default();
  live.canvas = CanvasSize{w, h};
  return engine_new(std::move(live));
}

const TickSleeper kNoSleep = [](std::int64_t) {};

void BM_PictureMemcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0)) * state.range(1) * 4;
  std::vector<std::uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PictureMemcpy)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});

void BM_IdleTick(benchmark::State& state) {
  SharedEngine engine = make_engine(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  engine_add_session(*engine, std::make_shared<NullSession>());
  CompositorLoop loop(engine, make_fill_renderer());
  for (int i = 0; i < 64; ++i) loop.tick(kNoSleep);  // warm the pool and the copy
  long rendered = 0;
  const long allocations_before = g_allocations.load();
  for (auto _ : state) rendered += loop.tick(kNoSleep).rendered ? 1 : 0;
  const double ticks = static_cast<double>(state.iterations());
  state.counters["renders_per_tick"] = rendered / ticks;
  state.counters["allocs_per_tick"] = (g_allocations.load() - allocations_before) / ticks;
}
// 16x9 leaves the loop's own cost: the drawing and the copies become negligible.
BENCHMARK(BM_IdleTick)->Args({16, 9})->Args({1280, 720});

void BM_RenderTick(benchmark::State& state) {
  SharedEngine engine = make_engine(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
  engine_add_session(*engine, std::make_shared<NullSession>());
  CompositorLoop loop(engine, make_fill_renderer());
  for (int i = 0; i < 4; ++i) {
    set_live_flag(*engine);
    loop.tick(kNoSleep);
  }
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    state.PauseTiming();
    set_live_flag(*engine);  // a change every tick: every tick renders
    state.ResumeTiming();
    loop.tick(kNoSleep);
  }
  state.counters["allocs_per_tick"] = (g_allocations.load() - allocations_before) / double(state.iterations());
}
BENCHMARK(BM_RenderTick)->Args({1280, 720})->Args({1920, 1080});

class OnePicture final : public PictureCacheService {
 public:
  CachedImage cached_image(const std::string&) override { return {CachedImageState::Ready, picture}; }
  SharedFrame picture;
};

// CPU time of this thread: on a loaded machine the wall time of a tick also
// holds the time other work had the core.
double thread_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void BM_SceneTick(benchmark::State& state) {
  const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
  auto pictures = std::make_shared<OnePicture>();
  auto photo = std::make_shared<RgbaFrame>(RgbaFrame{4000, 3000, std::vector<std::uint8_t>(4000u * 3000u * 4)});
  for (std::size_t i = 0; i < photo->pixels.size(); ++i)
    photo->pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 2654435761u >> 13);
  pictures->picture = photo;
  LiveState live = live_state_default();
  live.canvas = CanvasSize{w, h};
  OutputLive& o = live.outputs[0];
  o.background = Background::image("church.jpg");
  o.look.slow_zoom = false;
  o.slide = Slide{SlideKind::Scripture,
                  "In the beginning was the Word, and the Word was with God, and the Word was God. The same was "
                  "in the beginning with God. All things were made through him. Without him was not anything "
                  "made that has been made. In him was life, and the life was the light of men. The light shines "
                  "in the darkness, and the darkness hasn't overcome it.",
                  "John 1:1-5", std::nullopt, ""};
  const Showable on{true, kLongAgo};
  live.lower_third.show = live.ticker.show = live.logo.show = on;
  live.is_live = true;
  SharedEngine engine = engine_new(std::move(live), EngineServices{nullptr, nullptr, nullptr, pictures});
  engine_add_session(*engine, std::make_shared<NullSession>());
  CompositorLoop loop(engine, make_output_renderer());
  for (int i = 0; i < 4; ++i) loop.tick(kNoSleep);  // prepares the picture, lays out the texts
  std::vector<double> ns;
  const std::uint64_t counter0 = engine_frames(*engine).counter;
  for (auto _ : state) {
    const double t0 = thread_ns();
    loop.tick(kNoSleep);
    ns.push_back(thread_ns() - t0);
  }
  std::sort(ns.begin(), ns.end());
  const double median_ns = ns[ns.size() / 2];
  state.counters["median_cpu_ms"] = median_ns / 1e6;
  state.counters["cpu_percent_of_core"] = 100.0 * median_ns * 30.0 / 1e9;
  state.counters["renders_per_tick"] = double(engine_frames(*engine).counter - counter0) / double(ns.size());
}
BENCHMARK(BM_SceneTick)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The render an idle program makes after every quiet spell (about once a second)
// of the state a fresh start shows, with the real renderer.
void BM_QuietRender(benchmark::State& state) {
  const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
  SharedEngine engine = make_engine(w, h);
  CompositorLoop loop(engine, make_output_renderer());
  for (int i = 0; i < 70; ++i) loop.tick(kNoSleep);  // the first renders and two quiet spells
  std::vector<double> ns;
  for (auto _ : state) {
    for (;;) {
      const double t0 = thread_ns();
      const bool rendered = loop.tick(kNoSleep).rendered;
      if (rendered) {
        ns.push_back(thread_ns() - t0);
        break;
      }
    }
  }
  std::sort(ns.begin(), ns.end());
  state.counters["median_cpu_ms"] = ns[ns.size() / 2] / 1e6;
}
BENCHMARK(BM_QuietRender)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_IdleThreadCpu(benchmark::State& state) {
  for (auto _ : state) {
    SharedEngine engine = make_engine(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    engine_add_session(*engine, std::make_shared<NullSession>());
    EngineStartOptions options;
    options.renderer = output_renderer_factory();  // the product's renderer, as the App hands it
    CompositorStart started = start_compositor_thread(engine, std::move(options));
    // Past the first two renders, which make the recycled picture buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const std::uint64_t counter0 = engine_frames(*engine).counter;
    rusage usage0{};
    getrusage(RUSAGE_SELF, &usage0);
    const long allocations0 = g_allocations.load();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    state.counters["allocs"] = double(g_allocations.load() - allocations0);
    rusage usage1{};
    getrusage(RUSAGE_SELF, &usage1);
    state.counters["page_faults"] = double(usage1.ru_minflt - usage0.ru_minflt);
    const double cpu = process_cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["renders_per_s"] = (engine_frames(*engine).counter - counter0) / wall;
    state.counters["ticks_per_s"] = engine_stats(*engine).fps;
    started.thread->stop();
  }
}
// Baseline for the figure above: a bare thread that only wakes 30 times a second.
void BM_BareWakeupCpu(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread([&] {
      auto deadline = std::chrono::steady_clock::now();
      std::unique_lock lock(mutex);
      while (!stop) {
        deadline += std::chrono::nanoseconds(CompositorLoop::kTickPeriodNs);
        while (!stop && std::chrono::steady_clock::now() < deadline) wake.wait_until(lock, deadline);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = process_cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
}
BENCHMARK(BM_BareWakeupCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_IdleThreadCpu)->Args({16, 9})->Args({1280, 720})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesperine
