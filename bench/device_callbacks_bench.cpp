// Cost of the device data callbacks for one 10 ms device buffer, against a
// memcpy of the same buffer's float samples as the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/device_callbacks.h"

namespace vesperine {
namespace {

constexpr std::size_t kFrames = 441;  // 10 ms at 44100 Hz

void BM_BaselineMemcpy(benchmark::State& state) {
  std::vector<float> a(kFrames * 2, 0.25f), b(kFrames * 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineMemcpy);

// Room speakers: 48 kHz ring to a 44.1 kHz stereo I16 device.
void BM_OutputCallbackI16At44100(benchmark::State& state) {
  auto ring = std::make_shared<SampleRing>();
  auto cb = make_output_callback({44100, 2, SampleFormat::I16}, ring);
  std::vector<std::int16_t> out(kFrames * 2);
  std::vector<float> block(960);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(i * 0.05f) * 0.5f;
  for (auto _ : state) {
    {
      std::lock_guard lock(ring->mutex);  // what the mixer adds per 10 ms
      ring->samples.insert(ring->samples.end(), block.begin(), block.end());
    }
    cb(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OutputCallbackI16At44100);

// Microphone: a mono 44.1 kHz F32 device into the 48 kHz stereo ring.
void BM_InputCallbackF32MonoAt44100(benchmark::State& state) {
  auto ring = std::make_shared<SampleRing>();
  auto cb = make_input_callback({44100, 1, SampleFormat::F32}, ring);
  std::vector<float> in(kFrames);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(i * 0.05f) * 0.5f;
  for (auto _ : state) {
    cb(in.data(), in.size());
    std::lock_guard lock(ring->mutex);  // the mixer takes what arrived
    ring->samples.clear();
  }
}
BENCHMARK(BM_InputCallbackF32MonoAt44100);

}  // namespace
}  // namespace vesperine
