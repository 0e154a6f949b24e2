// Cost of the settings file's text on the UI thread (the timed save every
// 20 s, the load at start-up) and of the per-frame change keys, each next to
// a memchr scan of the same bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>

#include "model/defaults.h"
#include "model/json.h"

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

// The texts the right column's change check compares every frame.
const std::string& graphics_texts() {
  static const std::string k = [] {
    const LiveState& s = saved().state;
    std::string t = s.lower_third.name + s.lower_third.title + s.title.text + s.title.sub + s.ticker.text + s.logo.text;
    for (const std::string& line : s.caption.lines) t += line;
    return t;
  }();
  return k;
}

void BM_ChangeKey_MemchrBaseline(benchmark::State& state) { scan(state, graphics_texts()); }
BENCHMARK(BM_ChangeKey_MemchrBaseline);

// The right column's check when nothing changed: every field is looked at.
void BM_ChangeKey_Graphics(benchmark::State& state) {
  const LiveState& s = saved().state;
  const LiveState copy = s;
  for (auto _ : state) {
    const bool same = same_record(s.lower_third, copy.lower_third) && same_record(s.title, copy.title) &&
                      same_record(s.caption, copy.caption) && same_record(s.ticker, copy.ticker) &&
                      same_record(s.logo, copy.logo);
    benchmark::DoNotOptimize(same);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(graphics_texts().size()));
}
BENCHMARK(BM_ChangeKey_Graphics);

}  // namespace
}  // namespace vesperine
