// A 500-glyph Scripture slide at 72 px, laid out and drawn with shadow on a
// 1920 x 1080 picture, with a warm and a cold glyph cache; each also as a
// multiple of a memcpy of that picture (counter x_memcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "canvas/canvas.h"
#include "picture_baseline.h"
#include "text/text_engine.h"

namespace vesperine::bench {
namespace {

std::string slide_text() {
  const std::string verse =
      "Love is patient and is kind; love doesn't envy. Love doesn't brag, is not proud, doesn't behave itself "
      "inappropriately, doesn't seek its own way, is not provoked, takes no account of evil; doesn't rejoice in "
      "unrighteousness, but rejoices with the truth; bears all things, believes all things, hopes all things, "
      "endures all things. Love never fails. But where there are prophecies, they will be done away with. Where "
      "there are various languages, they will cease. Where there is knowledge, it will be done away with. For we "
      "know in part and we prophesy in part; but when that which is complete has come, then that which is partial "
      "will be done away with.";
  return verse.substr(0, 500);
}

void draw_slide(TextEngine& e, Canvas& c, const std::string& text) {
  const TextLayout l = layout_text(e, 0, 72, text, 1700);
  TextStyle style;
  style.shadow = true;
  draw_text_block(e, c, l, 110, 100, 1700, TextAlign::Centre, style);
}

void BM_SlideWarmCache(benchmark::State& state) {
  TextEngine e = text_engine_new();
  Canvas c(kW, kH);
  const std::string text = slide_text();
  draw_slide(e, c, text);
  run_as_ratio(state, [&] { draw_slide(e, c, text); });
}
BENCHMARK(BM_SlideWarmCache);

void BM_SlideColdCache(benchmark::State& state) {
  TextEngine e = text_engine_new();
  Canvas c(kW, kH);
  const std::string text = slide_text();
  run_as_ratio(state, [&] {
    e.glyph_cache.clear();
    draw_slide(e, c, text);
  });
}
BENCHMARK(BM_SlideColdCache);

void BM_LayoutOnly(benchmark::State& state) {
  TextEngine e = text_engine_new();
  const std::string text = slide_text();
  run_as_ratio(state, [&] { benchmark::DoNotOptimize(layout_text(e, 0, 72, text, 1700)); });
}
BENCHMARK(BM_LayoutOnly);

}  // namespace
}  // namespace vesperine::bench
