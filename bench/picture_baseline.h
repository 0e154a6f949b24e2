// Baseline for picture benchmarks: a memcpy of one 1920 x 1080 RGBA picture,
// measured in the same run, so figures can be given as ratios that hold across machines.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesperine::bench {

inline constexpr std::uint32_t kW = 1920;
inline constexpr std::uint32_t kH = 1080;
inline constexpr std::size_t kBytes = std::size_t{kW} * kH * 4;

// A memcpy of one picture between two warm buffers, repeated like a
// benchmark body: the median of many runs after a warm-up, in nanoseconds.
inline double memcpy_ns() {
  static const double ns = [] {
    std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
    for (int i = 0; i < 50; ++i) std::memcpy(b.data(), a.data(), kBytes);
    std::vector<double> t;
    for (int i = 0; i < 301; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(b.data(), a.data(), kBytes);
      benchmark::ClobberMemory();
      const auto t1 = std::chrono::steady_clock::now();
      t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }();
  return ns;
}

// Times each iteration of body and reports the median as a multiple of the
// memcpy baseline (counter x_memcpy); medians keep a busy machine's outliers out.
template <class Body>
void run_as_ratio(benchmark::State& state, Body&& body) {
  const double baseline = memcpy_ns();
  std::vector<double> t;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  if (t.empty()) return;
  std::sort(t.begin(), t.end());
  state.counters["median_us"] = t[t.size() / 2] / 1000.0;
  state.counters["x_memcpy"] = t[t.size() / 2] / baseline;
}

}  // namespace vesperine::bench
