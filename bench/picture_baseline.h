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
// benchmark body, timed many times after a warm-up (nanoseconds).
// Measured afresh just before and just after every benchmark, so both see the
// same machine load.
inline void time_memcpy(std::vector<double>& t) {
  static std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
  for (int i = 0; i < 20; ++i) std::memcpy(b.data(), a.data(), kBytes);
  for (int i = 0; i < 101; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
}

// Times each iteration of body and reports the median as a multiple of the
// memcpy baseline (counter x_memcpy); medians keep a busy machine's outliers out.
template <class Body>
void run_as_ratio(benchmark::State& state, Body&& body) {
  std::vector<double> copies;
  time_memcpy(copies);
  std::vector<double> t;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  if (t.empty()) return;
  time_memcpy(copies);
  std::sort(copies.begin(), copies.end());
  const double baseline = copies[copies.size() / 2];
  std::sort(t.begin(), t.end());
  state.counters["median_us"] = t[t.size() / 2] / 1000.0;
  state.counters["x_memcpy"] = t[t.size() / 2] / baseline;
}

}  // namespace vesperine::bench
