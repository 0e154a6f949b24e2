// Whole 1080p output pictures with the layers above the background, each as a
// multiple of a memcpy of that picture (counter x_memcpy), measured in the same run.
//   BM_Memcpy                 the baseline
//   BM_SceneStream            picture background, 4-line Scripture slide (Full, shadow), lower third,
//                             ticker, logo with LIVE badge: one render_output of the stream picture
//   BM_SceneStreamSlowZoom    the same with the look's slow zoom on (the background is rescaled every frame)
//   BM_BreakCrossFade         break screen with a picture ad cross-fading to the next, countdown, ticker
//   BM_BreakCrossFadeStep     the break screen step alone over the same picture
//   BM_FirstLayout            the scene's text laid out from scratch once (what a slide change costs)
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "compositor/anim.h"
#include "compositor/compositor.h"
#include "compositor/layers.h"
#include "compositor/render_output.h"
#include "model/records.h"
#include "picture_baseline.h"

namespace vesperine::bench {
namespace {

SharedFrame picture_frame(std::uint32_t w, std::uint32_t h, unsigned seed) {
  auto f = std::make_shared<RgbaFrame>();
  f->width = w;
  f->height = h;
  f->pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f->pixels.size(); ++i) {
    f->pixels[i] = (i & 3) == 3 ? 255 : static_cast<std::uint8_t>((i * 2654435761u + seed) >> 13);
  }
  return f;
}

class Pictures final : public PictureCacheService {
 public:
  std::map<std::string, SharedFrame> ready;
  CachedImage cached_image(const std::string& path) override {
    auto it = ready.find(path);
    if (it == ready.end()) return CachedImage{CachedImageState::Failed, nullptr};
    return CachedImage{CachedImageState::Ready, it->second};
  }
};

class Players final : public MediaPlayersService {
 public:
  void sync_media(const std::set<std::string>&, std::uint32_t, std::uint32_t) override {}
  SharedFrame latest_frame(const std::string&) const override { return nullptr; }
};

struct Scene {
  Compositor compositor = compositor_new();
  Canvas canvas{kW, kH};
  LiveState live;
  Pictures pictures;
  Players players;
  double t = 1000.0;

  explicit Scene(bool slow_zoom = false) {
    pictures.ready["church.jpg"] = picture_frame(kW, kH, 1);
    pictures.ready["ad1.jpg"] = picture_frame(kW, kH, 2);
    pictures.ready["ad2.jpg"] = picture_frame(kW, kH, 3);
    live.canvas = CanvasSize{kW, kH};
    OutputLive& o = live.outputs[0];
    o.background = Background::image("church.jpg");
    o.slide = Slide{SlideKind::Scripture,
                    "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in "
                    "him should not perish, but have everlasting life. For God sent not his Son into the world to "
                    "condemn the world; but that the world through him might be saved.",
                    "John 3:16-17", std::nullopt, ""};
    o.look.layout = SlideLayout::Full;
    o.look.shadow = true;
    o.look.slow_zoom = slow_zoom;
    const Showable on{true, kLongAgo};
    live.lower_third.show = live.ticker.show = live.logo.show = on;
    live.is_live = true;
  }
  void render() { render_output(compositor, canvas, live, 1, t, &pictures, &players); }
};

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
  run_as_ratio(state, [&] { std::memcpy(b.data(), a.data(), kBytes); });
}
BENCHMARK(BM_Memcpy);

void scene_bench(benchmark::State& state, bool slow_zoom) {
  Scene scene(slow_zoom);
  scene.render();  // caches: picture, vignette, layouts, glyphs
  scene.render();
  run_as_ratio(state, [&] {
    scene.t += 1.0 / 30;
    scene.render();
  });
  auto layouts_before = scene.compositor.layouts.layouts_made();
  scene.render();
  state.counters["relayouts_per_render"] = static_cast<double>(scene.compositor.layouts.layouts_made() - layouts_before);
}

void BM_SceneStream(benchmark::State& state) { scene_bench(state, false); }
BENCHMARK(BM_SceneStream);

void BM_SceneStreamSlowZoom(benchmark::State& state) { scene_bench(state, true); }
BENCHMARK(BM_SceneStreamSlowZoom);

Scene break_scene() {
  Scene scene;
  BreakScene& brk = scene.live.brk;
  brk.ads = {AdItem::image("ad1.jpg"), AdItem::image("ad2.jpg")};
  brk.ad_seconds = 8;
  brk.show = Showable{true, scene.t - 8.2};  // 0.2 s into the cross-fade to the second ad
  brk.ends_at = scene.t + 300;
  return scene;
}

void BM_BreakCrossFade(benchmark::State& state) {
  Scene scene = break_scene();
  scene.render();
  scene.render();
  const double start = scene.t;
  run_as_ratio(state, [&] {
    // Stay inside the 0.7 s cross-fade: step through it and start again.
    scene.t = scene.t + 0.01 > start + 0.45 ? start : scene.t + 0.01;
    scene.render();
  });
}
BENCHMARK(BM_BreakCrossFade);

void BM_BreakCrossFadeStep(benchmark::State& state) {
  Scene scene = break_scene();
  scene.render();
  Compositor& c = scene.compositor;
  run_as_ratio(state, [&] {
    benchmark::DoNotOptimize(
        draw_break_screen(c, scene.canvas, scene.live, 1, scene.t, &scene.pictures, &scene.players));
  });
}
BENCHMARK(BM_BreakCrossFadeStep);

void BM_FirstLayout(benchmark::State& state) {
  Scene scene;
  scene.render();
  run_as_ratio(state, [&] {
    scene.compositor.layouts.clear();
    scene.render();
  });
}
BENCHMARK(BM_FirstLayout);

}  // namespace
}  // namespace vesperine::bench
