// Cost of the settings file's text on the UI thread (the timed save every
// 20 s, the load at start-up) and of the per-frame change keys, each next to
// a memchr scan of the same bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>

#include "model/defaults.h"
#include "model/json.h"
#include "model/text_form.h"

namespace vesperine {
namespace {

// A well-used installation: 200 songs, 100 media files, a few destinations.
Saved large_saved() {
  KnownFolders f;
  Saved s{settings_default(f), sample_library(), live_state_default()};
  const Library sample = sample_library();
  for (int i = 0; i < 200; ++i) {
    Song song = sample.songs[i % sample.songs.size()];
    song.title.append(1, ' ').append(std::to_string(i));
    s.library.songs.push_back(song);
  }
  for (int i = 0; i < 100; ++i) s.library.media.push_back(MediaFile{std::string("/media/clip").append(std::to_string(i)).append(".mp4"), MediaKind::Video});
  for (int i = 0; i < 4; ++i) s.settings.destinations.push_back(Destination{"youtube", "Main", "rtmp://a/live", "key", true});
  return s;
}

const Saved& saved() {
  static const Saved s = large_saved();
  return s;
}

const std::string& text() {
  static const std::string t = *serialize_saved(saved());
  return t;
}

void scan(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    const void* p = std::memchr(bytes.data(), '\x01', bytes.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_SettingsText_MemchrBaseline(benchmark::State& state) { scan(state, text()); }
BENCHMARK(BM_SettingsText_MemchrBaseline);

void BM_SettingsText_Write(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serialize_saved(saved()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text().size()));
}
BENCHMARK(BM_SettingsText_Write)->Unit(benchmark::kMicrosecond);

void BM_SettingsText_Read(benchmark::State& state) {
  const Settings base = saved().settings;
  for (auto _ : state) benchmark::DoNotOptimize(parse_saved(text(), base));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text().size()));
}
BENCHMARK(BM_SettingsText_Read)->Unit(benchmark::kMicrosecond);

const std::string& graphics_key() {
  static const std::string k = [] {
    const LiveState& s = saved().state;
    return graphics_text_form(s.lower_third, s.title, s.caption, s.ticker, s.logo);
  }();
  return k;
}

void BM_ChangeKey_MemchrBaseline(benchmark::State& state) { scan(state, graphics_key()); }
BENCHMARK(BM_ChangeKey_MemchrBaseline);

void BM_ChangeKey_Graphics(benchmark::State& state) {
  const LiveState& s = saved().state;
  for (auto _ : state)
    benchmark::DoNotOptimize(graphics_text_form(s.lower_third, s.title, s.caption, s.ticker, s.logo));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(graphics_key().size()));
}
BENCHMARK(BM_ChangeKey_Graphics);

}  // namespace
}  // namespace vesperine
