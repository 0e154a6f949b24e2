// The library column's cost on the UI thread: one whole headless frame of the
// main window (Dear ImGui layout and the App's update, no OpenGL) with the
// library empty (the baseline), with 150 word-search results shown, and with
// 1,000 songs of 2 KB listed under a typed filter. Also the word search over the
// whole WEB Bible, which runs on the UI thread only while it stays under 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/app_support.h"
#include "bible/search.h"
#include "ui_library/bible_tab.h"

namespace vesperine {
namespace {

struct Fixture {
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
  Fixture() {
    app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    app->library = Library{};
    for (int i = 0; i < 5; ++i) gui.frame(*app);
  }
};

void run_frames(benchmark::State& state, Fixture& f) {
  for (int i = 0; i < 5; ++i) f.gui.frame(*f.app);  // caches filled, fonts measured
  for (auto _ : state) f.gui.frame(*f.app);
}

void BM_FrameLibraryEmpty(benchmark::State& state) {
  Fixture f;
  run_frames(state, f);
}
BENCHMARK(BM_FrameLibraryEmpty)->Unit(benchmark::kMicrosecond);

void BM_Frame150SearchResults(benchmark::State& state) {
  Fixture f;
  f.app->search_text = "the";
  submit_verse_search(*f.app);
  if (f.app->search_hits.size() != kVerseResultLimit) state.SkipWithError("expected 150 results");
  run_frames(state, f);
}
BENCHMARK(BM_Frame150SearchResults)->Unit(benchmark::kMicrosecond);

void BM_Frame1000SongsFiltered(benchmark::State& state) {
  Fixture f;
  std::string lyrics;
  while (lyrics.size() < 2000) lyrics += "[Verse]\nAmazing grace how sweet the sound\nThat saved a wretch like me\n\n";
  for (int i = 0; i < 1000; ++i) {
    f.app->library.songs.push_back(
        Song{"Song number " + std::to_string(i), i % 2 ? "An author" : "", lyrics, SlideKind::Lyrics});
  }
  f.app->library_tab = LibraryTab::Songs;
  f.app->song_filter = "grace";
  run_frames(state, f);
}
BENCHMARK(BM_Frame1000SongsFiltered)->Unit(benchmark::kMicrosecond);

// The word search itself, over the whole WEB Bible: a common word (stops at 150
// phrase hits), a phrase found once, and words found nowhere (the whole walk).
void BM_SearchWholeWeb(benchmark::State& state) {
  static const std::vector<Bible> bibles = load_bibles(std::nullopt);
  const char* queries[] = {"the", "love is patient", "zebra quantum"};
  const char* query = queries[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(search_verses(bibles[0], query, kVerseResultLimit));
  state.SetLabel(query);
}
BENCHMARK(BM_SearchWholeWeb)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperine
