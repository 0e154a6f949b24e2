// Streaming pipeline figures.
//
// BM_LiveAndRecording1080p: a real 1080p30 live session (to an RTMP receiver on
// 127.0.0.1) and a recording session at the same time, fed for
// VESPERINE_STREAM_BENCH_SECONDS (default 60) by a 30 Hz hand-off of a
// ready-made picture and the real mixer. Reports dropped pictures, missed sound
// blocks, the CPU time of our process (hand-off, picture pipe writer, sound
// writer, mixer) and of the two FFmpeg encoders, once with the system's default
// picture pipe and once with the size the program asks for.
//
// BM_PushStreamFrame / BM_SoundBlockWrite: the per-tick and per-block costs,
// with BM_MemcpyPicture1080p / BM_MemcpyBlock as the baselines of the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/mixer.h"
#include "media/ffmpeg_discovery.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "support/loopback.h"
#include "stream/encoder_session.h"

namespace vesperine {
namespace {

using namespace std::chrono;

constexpr std::uint32_t kW = 1920, kH = 1080;

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double child_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t session_pid(EncoderSession& s) {
  std::lock_guard lock(s.process->mutex);
  return s.process->process ? s.process->process->pid() : -1;
}

StreamPicture make_picture(std::uint8_t shade) {
  auto p = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < p->size(); i += 4) {
    (*p)[i] = static_cast<std::uint8_t>(i / 4 % kW);
    (*p)[i + 1] = shade;
    (*p)[i + 2] = static_cast<std::uint8_t>(i / 4 / kW);
    (*p)[i + 3] = 255;
  }
  return p;
}

void BM_LiveAndRecording1080p(benchmark::State& state) {
  ignore_sigpipe();
  const char* env = std::getenv("VESPERINE_STREAM_BENCH_SECONDS");
  const int seconds_to_run = env ? std::max(1, std::atoi(env)) : 60;
  const auto ffmpeg = find_ffmpeg("");
  if (!ffmpeg) {
    state.SkipWithError("no ffmpeg");
    return;
  }
  const std::string dir = "/tmp/vesperine-stream-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    std::string error;
    const auto port = test::free_loopback_port(error);
    const std::string server = "rtmp://127.0.0.1:" + std::to_string(port.value_or(0)) + "/live";
    auto receiver = spawn_process({ffmpeg->path.string(), "-hide_banner", "-loglevel", "error", "-listen", "1", "-f",
                                   "flv", "-i", server + "/benchkey", "-c", "copy", "-f", "flv", dir + "/live.flv"},
                                  {});
    std::this_thread::sleep_for(milliseconds(500));

    auto audio = AudioEngine::create(std::make_shared<FfmpegLocation>());
    auto params = [&](std::vector<std::string> out) {
      SessionParams p;
      p.output_args = std::move(out);
      p.ffmpeg = ffmpeg->path;
      p.encoder = "libx264";
      p.width = kW;
      p.height = kH;
      p.bitrate_kbps = 6000;
      p.hd1080 = true;
      p.stats_period = ffmpeg->stats_period;
      p.picture_pipe_bytes = static_cast<std::size_t>(state.range(0));
      return p;
    };
    auto live = spawn_encoder(params(live_output_args_for_urls({server + "/benchkey"})), *audio).session;
    auto rec = spawn_encoder(params(recording_output_args(dir + "/rec.mp4")), *audio).session;
    if (!live || !rec) {
      state.SkipWithError("could not start FFmpeg");
      return;
    }

    std::atomic<bool> stop{false};
    const StreamPicture pictures[2] = {make_picture(40), make_picture(200)};
    std::thread mixer_thread([&] {
      Mixer mixer(clock_nanoseconds());
      const std::int64_t t0 = clock_nanoseconds();
      std::uint64_t pushed = 0;
      while (!stop) {
        const std::int64_t now = clock_nanoseconds();
        const auto due = static_cast<std::uint64_t>((now - t0) / 1e9 * 48000.0) + 480;
        {
          std::lock_guard lock(audio->mic_ring->mutex);
          for (; pushed < due; ++pushed) {
            const float s = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(pushed) / 48000.0));
            audio->mic_ring->samples.push_back(s);
            audio->mic_ring->samples.push_back(s);
          }
        }
        mixer.wake(*audio, now);
        std::this_thread::sleep_for(milliseconds(4));
      }
    });

    const double cpu0 = process_cpu_seconds();
    const auto t0 = steady_clock::now();
    const std::int64_t t0_ns = clock_nanoseconds();
    auto next = t0;
    std::uint64_t tick = 0;
    pid_t live_pid = session_pid(*live), rec_pid = session_pid(*rec);
    double ffmpeg_cpu = 0;
    while (steady_clock::now() - t0 < seconds(seconds_to_run)) {
      const std::int64_t tick_ns = t0_ns + static_cast<std::int64_t>(tick) * 33'333'333;
      for (auto* s : {live.get(), rec.get()}) s->push_stream_frame(pictures[(tick / 30) % 2], tick_ns);
      ++tick;
      next += microseconds(33333);
      std::this_thread::sleep_until(next);
    }
    ffmpeg_cpu = child_cpu_seconds(live_pid) + child_cpu_seconds(rec_pid);
    const double our_cpu = process_cpu_seconds() - cpu0;
    const double wall = duration<double>(steady_clock::now() - t0).count();
    stop_encoder(*live, *audio);
    stop_encoder(*rec, *audio);
    stop = true;
    mixer_thread.join();
    for (int i = 0; i < 300 && (live->encoder_running() || rec->status_copy().phase == StreamPhase::Stopping ||
                                live->status_copy().phase == StreamPhase::Stopping);
         ++i)
      std::this_thread::sleep_for(milliseconds(50));
    if (receiver.ok()) {
      if (!receiver.process->wait_for(5000)) {
        receiver.process->kill();
        receiver.process->wait();
      }
    }

    state.counters["seconds"] = wall;
    state.counters["dropped_pictures"] = static_cast<double>(live->picture_losses().lost + rec->picture_losses().lost);
    state.counters["missed_blocks"] = static_cast<double>(live->sound_lost->load() + rec->sound_lost->load());
    state.counters["our_cpu_s"] = our_cpu;
    state.counters["ffmpeg_cpu_s"] = ffmpeg_cpu;
    state.counters["our_vs_ffmpeg"] = ffmpeg_cpu > 0 ? our_cpu / ffmpeg_cpu : 0;
    state.counters["live_speed"] = live->status_copy().speed;
    state.counters["rec_speed"] = rec->status_copy().speed;
  }
  std::filesystem::remove_all(dir);
}
// The argument is the picture pipe's size: the system's default 64 KB, and the 1 MB the program asks for.
BENCHMARK(BM_LiveAndRecording1080p)
    ->Arg(64 << 10)
    ->Arg(kEncoderPicturePipeBytes)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Baseline: one copy of a 1080p RGBA picture.
void BM_MemcpyPicture1080p(benchmark::State& state) {
  std::vector<std::uint8_t> a(std::size_t{kW} * kH * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPicture1080p);

// The compositor's per-tick hand-off of a 1080p picture to one session (the
// channel is drained by a stand-in writer in the same loop).
void BM_PushStreamFrame(benchmark::State& state) {
  ManualClock clock;
  install_test_clock(&clock);
  auto s = std::make_shared<EncoderSession>();
  s->width = kW;
  s->height = kH;
  s->status = std::make_shared<SharedStreamStatus>();
  s->running = std::make_shared<std::atomic<bool>>(true);
  s->paused = std::make_shared<std::atomic<bool>>(false);
  s->sound_lost = std::make_shared<std::atomic<std::uint64_t>>(0);
  s->process = std::make_shared<ProcessSlot>();
  auto [tx, rx] = make_channel<TimedPicture>(kPictureChannelSize);
  s->pacing = PicturePacer(std::move(tx));
  const StreamPicture picture = make_picture(1);
  TimedPicture got;
  for (auto _ : state) {
    clock.advance_ns(33'333'333);
    s->push_stream_frame(picture, clock.now_ns());
    rx.try_recv(got);
  }
  install_test_clock(nullptr);
  state.counters["dropped"] = static_cast<double>(s->picture_losses().lost);
}
BENCHMARK(BM_PushStreamFrame);

// Baseline: one copy of a sound block.
void BM_MemcpyBlock(benchmark::State& state) {
  std::vector<float> a(960, 0.5f), b(960);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyBlock);

// One sound block converted to little-endian bytes and written to a socket whose
// reader keeps up (the sound writer's per-block work).
void BM_SoundBlockWrite(benchmark::State& state) {
  ignore_sigpipe();
  LoopbackListener listener;
  Socket client = test::connect_loopback(listener.port());
  Socket server = listener.accept(1000);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buf[65536];
    while (server.receive_some(buf, sizeof buf) > 0) {
    }
  });
  std::vector<float> block(960);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i));
  std::vector<unsigned char> bytes(3840);
  for (auto _ : state) {
    samples_to_f32le(block, bytes);
    client.send_all(bytes.data(), bytes.size());
  }
  client.reset();
  reader.join();
}
BENCHMARK(BM_SoundBlockWrite);

}  // namespace
}  // namespace vesperine
