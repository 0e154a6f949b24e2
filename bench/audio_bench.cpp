// Mixing one 480-frame block: microphone, music and two clip tracks, two sinks.
// Figures: the time of one block, its share of the block's real time (10 ms),
// and a baseline in the same run: copying the four sources' samples once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer.h"

namespace vesperine {
namespace {

constexpr double kBlockRealTimeNs = 10e6;

SoundChunk tone_chunk(float amp) {
  SoundChunk c(kTrackChunkBytes / 4);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = amp * static_cast<float>((i * 37) % 200) / 200.0f;
  return c;
}

void BM_MixOneBlock(benchmark::State& state) {
  auto engine = AudioEngine::create(std::make_shared<FfmpegLocation>());
  std::vector<Sender<SoundChunk>> feeds;
  for (const auto& [name, media] : {std::pair{"music", false}, {"media:v:a", true}, {"media:v:b", true}}) {
    auto [tx, rx] = make_channel<SoundChunk>(kTrackChannelChunks);
    Track t;
    t.chunks = std::move(rx);
    t.gain = 0.0f;
    t.target = 1.0f;
    t.step = fade_step(100.0f);  // fading the whole time: the per-frame gain path is measured
    t.is_media = media;
    engine->tracks.emplace(name, std::move(t));
    feeds.push_back(std::move(tx));
  }
  std::vector<Receiver<SoundBlock>> outs;
  for (std::uint64_t id : {1u, 2u}) {
    AudioSinkEnds ends = make_audio_sink(id);
    ends.sink.running->store(true);
    engine->add_audio_sink(std::move(ends.sink));
    outs.push_back(std::move(ends.blocks));
  }
  const SoundChunk chunk = tone_chunk(0.3f);
  const std::vector<float> mic(kBlockSamples, 0.2f);
  Mixer mixer(0);
  double total_ns = 0.0;

  for (auto _ : state) {
    // Feeding and draining stand for the reader threads, the microphone
    // callback and the encoders: they are not the mixer's time.
    for (auto& f : feeds)
      while (f.try_send(chunk) == SendStatus::Sent) {
      }
    {
      std::lock_guard lock(engine->mic_ring->mutex);
      engine->mic_ring->samples.insert(engine->mic_ring->samples.end(), mic.begin(), mic.end());
    }
    const auto t0 = std::chrono::steady_clock::now();
    mixer.mix_one_block(*engine);
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    total_ns += ns;
    state.SetIterationTime(ns / 1e9);
    SoundBlock b;
    for (auto& o : outs)
      while (o.try_recv(b) == RecvStatus::Received) {
      }
  }
  state.counters["share_of_realtime_pct"] =
      100.0 * total_ns / static_cast<double>(state.iterations()) / kBlockRealTimeNs;
}
BENCHMARK(BM_MixOneBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Baseline: copy the four sources' 960 samples once each.
void BM_BaselineCopyFourSources(benchmark::State& state) {
  std::vector<float> src(kBlockSamples * 4, 0.25f), dst(kBlockSamples * 4);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineCopyFourSources)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
