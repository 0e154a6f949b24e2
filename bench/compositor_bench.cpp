// Whole output renders at 1920 x 1080, each also as a multiple of a memcpy of
// that picture (counter x_memcpy): a picture background with the Full layout's
// dim and vignette, the same during a Fade or Push between two pictures, a
// framed camera with a corner second source, and the full scene of a sermon's
// stream picture: picture background, six-line Scripture slide, lower third,
// ticker, logo and LIVE badge.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "compositor/render_output.h"
#include "picture_baseline.h"

namespace vesperine::bench {
namespace {

RgbaFrame noise_frame(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  RgbaFrame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); ++i)
    f.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i + seed) * 2654435761u >> 13);
  return f;
}

class ReadyPictures final : public PictureCacheService {
 public:
  CachedImage cached_image(const std::string& path) override {
    auto it = frames.find(path);
    if (it == frames.end()) return {CachedImageState::Failed, nullptr};
    return {CachedImageState::Ready, it->second};
  }
  std::map<std::string, SharedFrame> frames;
};

class FramePlayers final : public MediaPlayersService {
 public:
  void sync_media(const std::set<std::string>&, std::uint32_t, std::uint32_t) override {}
  SharedFrame latest_frame(const std::string& key) const override {
    auto it = frames.find(key);
    return it == frames.end() ? nullptr : it->second;
  }
  std::map<std::string, SharedFrame> frames;
};

struct Bench {
  Compositor compositor = compositor_new();
  Canvas canvas{kW, kH};
  ReadyPictures pictures;
  FramePlayers players;
  LiveState live;

  Bench() {
    pictures.frames["a.jpg"] = std::make_shared<const RgbaFrame>(noise_frame(2560, 1440, 1));
    pictures.frames["b.jpg"] = std::make_shared<const RgbaFrame>(noise_frame(2400, 1600, 2));
    players.frames["c:0|Camera"] = std::make_shared<const RgbaFrame>(noise_frame(1280, 720, 3));
    players.frames["v:10:/clip.mp4"] = std::make_shared<const RgbaFrame>(noise_frame(kW, kH, 4));
    OutputLive& o = live.outputs[0];
    o.background = Background::image("a.jpg");
    o.look.layout = SlideLayout::Full;
    o.look.dim = 0.25f;
    o.look.vignette = true;
    o.look.slow_zoom = false;
  }
  void run(benchmark::State& state, double t) {
    render_output(compositor, canvas, live, 0, t, &pictures, &players);  // prepares the pictures
    run_as_ratio(state, [&] { render_output(compositor, canvas, live, 0, t, &pictures, &players); });
  }
};

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
  run_as_ratio(state, [&] { std::memcpy(b.data(), a.data(), kBytes); });
}
BENCHMARK(BM_Memcpy);

void BM_PictureFullDimVignette(benchmark::State& state) {
  Bench b;
  b.run(state, 100.0);
}
BENCHMARK(BM_PictureFullDimVignette);

void BM_PictureSlowZoom(benchmark::State& state) {
  Bench b;
  b.live.outputs[0].look.slow_zoom = true;
  b.run(state, 100.0);
}
BENCHMARK(BM_PictureSlowZoom);

void BM_PictureTransition(benchmark::State& state) {
  Bench b;
  OutputLive& o = b.live.outputs[0];
  o.prev_background = Background::image("b.jpg");
  o.bg_t0 = 100.0;
  o.transition = static_cast<Transition>(state.range(0));
  b.run(state, 100.3);
}
BENCHMARK(BM_PictureTransition)->Arg(static_cast<int>(Transition::Fade))->Arg(static_cast<int>(Transition::Push));

void BM_CameraFramedWithCornerSource(benchmark::State& state) {
  Bench b;
  OutputLive& o = b.live.outputs[0];
  o.background = Background::camera("0|Camera");
  o.pip = Background::video("/clip.mp4");
  o.pip_layout = PipLayout::Corner;
  o.look.vignette = false;  // the scene is the camera and the corner picture alone
  b.live.cam_adjust["0|Camera"] = CamAdjust{1.5f, 0.2f, -0.1f};
  b.run(state, 100.0);
}
BENCHMARK(BM_CameraFramedWithCornerSource);

// The stream picture of a still Scripture slide under every on-air graphic; the
// ticker scrolls and the badge pulses, so it renders on every tick.
void BM_FullScene(benchmark::State& state) {
  Bench b;
  OutputLive& o = b.live.outputs[0];
  o.slide = Slide{SlideKind::Scripture,
                  "In the beginning was the Word, and the Word was with God, and the Word was God. The same was "
                  "in the beginning with God. All things were made through him. Without him was not anything "
                  "made that has been made. In him was life, and the life was the light of men. The light shines "
                  "in the darkness, and the darkness hasn't overcome it.",
                  "John 1:1-5", std::nullopt, ""};
  const Showable on{true, kLongAgo};
  b.live.lower_third.show = b.live.ticker.show = b.live.logo.show = on;
  b.live.ticker.text = "Welcome! Coffee and fellowship in the hall after the service.";
  b.live.is_live = true;
  double t = 100.0;
  for (int i = 0; i < 2; ++i) render_output(b.compositor, b.canvas, b.live, 1, t, &b.pictures, &b.players);
  run_as_ratio(state, [&] {
    t += 1.0 / 30;
    render_output(b.compositor, b.canvas, b.live, 1, t, &b.pictures, &b.players);
  });
}
BENCHMARK(BM_FullScene);


}  // namespace
}  // namespace vesperine::bench
