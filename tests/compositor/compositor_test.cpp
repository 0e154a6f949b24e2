// The compositor's picture layers: prepared-picture sizes and cache, gradient
// cache bounds, camera framing, source boxes, band clipping and source keys.
#include "compositor/compositor.h"

#include <gtest/gtest.h>

#include "compositor/anim.h"
#include "compositor_fakes.h"
#include "model/source_key.h"

namespace vesperine {
namespace {

using test::FakePictureCache;
using test::FakePlayerRegistry;
using test::opaque;
using test::px_at;
using test::solid_frame;

// No text is drawn here, so the fonts are not loaded.
Compositor sized(std::uint32_t w, std::uint32_t h) {
  Compositor c;
  c.size_width = w;
  c.size_height = h;
  return c;
}

Canvas black_canvas(std::uint32_t w, std::uint32_t h) {
  Canvas canvas(w, h);
  for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) canvas.pixels[i] = 255;
  return canvas;
}

TEST(PreparedPicture, SizesFollowTheFit) {
  struct Case {
    std::uint32_t iw, ih;
    PictureFit fit;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {4000, 3000, PictureFit::Cover, 1280, 720},  // scaled to 1280 x 960, rows 120..839 kept
      {4000, 3000, PictureFit::Logo, 115, 86},
      {4000, 3000, PictureFit::Contain, 960, 720},
      {100, 50, PictureFit::Logo, 173, 86},  // enlarged
  };
  for (const Case& k : cases) {
    Compositor c = sized(1280, 720);
    FakePictureCache cache;
    cache.ready("p.png", solid_frame(k.iw, k.ih, {10, 20, 30}));
    const auto p = prepared_picture(c, &cache, "p.png", k.fit);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, k.w) << k.iw << "x" << k.ih << " fit " << static_cast<int>(k.fit);
    EXPECT_EQ(p->height, k.h) << k.iw << "x" << k.ih << " fit " << static_cast<int>(k.fit);
    EXPECT_FALSE(p->has_alpha);
  }
}

TEST(PreparedPicture, CoverKeepsTheMiddleRows) {
  // Top quarter red, the rest blue: scaled to 960 rows and cropped from row 120,
  // the kept picture starts at scaled row 120, inside the red quarter (0..239).
  RgbaFrame f = solid_frame(400, 300, {0, 0, 255});
  for (std::size_t i = 0; i < std::size_t{400} * 75 * 4; i += 4) f.pixels[i] = 255, f.pixels[i + 2] = 0;
  Compositor c = sized(1280, 720);
  FakePictureCache cache;
  cache.ready("p.png", f);
  const auto p = prepared_picture(c, &cache, "p.png", PictureFit::Cover);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->height, 720u);
  EXPECT_EQ(p->pixels[0], 255);                                   // top row: red
  const std::size_t row_150 = std::size_t{150} * p->width * 4;   // scaled row 270: blue
  EXPECT_EQ(p->pixels[row_150 + 2], 255);
}

TEST(PreparedPicture, LoadingAsksAgainAndAnimatesThenShowsWithoutAnyChange) {
  Compositor c = sized(320, 180);
  FakePictureCache cache;
  EXPECT_EQ(prepared_picture(c, &cache, "a.png", PictureFit::Cover), nullptr);
  EXPECT_TRUE(c.animating);
  EXPECT_TRUE(c.prepared.empty());
  cache.ready("a.png", solid_frame(32, 18, {1, 2, 3}));
  c.animating = false;
  EXPECT_NE(prepared_picture(c, &cache, "a.png", PictureFit::Cover), nullptr);
  EXPECT_FALSE(c.animating);
  EXPECT_NE(prepared_picture(c, &cache, "a.png", PictureFit::Cover), nullptr);
  EXPECT_EQ(cache.asks["a.png"], 2);  // the third call was served from the prepared cache
}

TEST(PreparedPicture, FailuresAndOversizedPicturesAreAskedForOnce) {
  Compositor c = sized(320, 180);
  FakePictureCache cache;
  cache.failed("bad.png");
  // A decoder that let a huge picture through still must not make the compositor scale it.
  cache.ready("wide.png", solid_frame(16385, 1, {9, 9, 9}));
  // Stated size larger than its pixels.
  RgbaFrame lying{5000, 5000, std::vector<std::uint8_t>(64)};
  cache.ready("short.png", lying);
  for (const char* path : {"bad.png", "wide.png", "short.png"}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(prepared_picture(c, &cache, path, PictureFit::Cover), nullptr) << path;
    EXPECT_EQ(cache.asks[path], 1) << path;
  }
  EXPECT_FALSE(c.animating);
}

TEST(PreparedPicture, TwentyFifthPictureDropsTheTwelveUsedLongestAgo) {
  Compositor c = sized(64, 36);
  FakePictureCache cache;
  // std::string on the left: GCC 12 wrongly warns (-Wrestrict) on a literal + a temporary here.
  const auto name = [](int i) { return std::string("p") + std::to_string(i); };
  for (int i = 0; i < 25; ++i) cache.ready(name(i), solid_frame(8, 8, {1, 1, 1}));
  for (int i = 0; i < 24; ++i) prepared_picture(c, &cache, name(i), PictureFit::Cover);
  prepared_picture(c, &cache, "p0", PictureFit::Cover);  // p0 becomes the most recent
  ASSERT_EQ(c.prepared.size(), 24u);
  prepared_picture(c, &cache, "p24", PictureFit::Cover);
  EXPECT_EQ(c.prepared.size(), 13u);
  EXPECT_TRUE(c.prepared.contains({"p0", PictureFit::Cover}));
  EXPECT_TRUE(c.prepared.contains({"p24", PictureFit::Cover}));
  for (int i = 1; i <= 12; ++i) EXPECT_FALSE(c.prepared.contains({name(i), PictureFit::Cover})) << i;
  for (int i = 13; i < 24; ++i) EXPECT_TRUE(c.prepared.contains({name(i), PictureFit::Cover})) << i;
}

TEST(GradientPicture, CacheStaysSmallWhileColoursAreDraggedAndKeepsWhatIsInUse) {
  Compositor c = sized(64, 36);
  const SharedPixels kept = gradient_picture(c, kDefaultGradientA, kDefaultGradientB);
  for (int i = 0; i < 200; ++i) {
    gradient_picture(c, Color{static_cast<std::uint8_t>(i), 0, 0}, Color{0, 0, 0});
    // The default gradient is used on every render in between.
    EXPECT_EQ(gradient_picture(c, kDefaultGradientA, kDefaultGradientB), kept);
  }
  EXPECT_LE(c.gradients.size(), kGradientCacheLimit);
  EXPECT_EQ(kept->size(), std::size_t{64} * 36 * 4);
}

TEST(FramedSource, ZoomTwoAtTheRightEdgeShowsTheFramesRightHalf) {
  // Quadrants: red | blue over green | white.
  RgbaFrame f = solid_frame(1280, 720, {0, 0, 0});
  for (std::uint32_t y = 0; y < 720; ++y)
    for (std::uint32_t x = 0; x < 1280; ++x) {
      const Color q = y < 360 ? (x < 640 ? Color{255, 0, 0} : Color{0, 0, 255}) : (x < 640 ? Color{0, 255, 0} : Color{255, 255, 255});
      std::uint8_t* p = f.pixels.data() + (std::size_t{y} * 1280 + x) * 4;
      p[0] = q.r, p[1] = q.g, p[2] = q.b;
    }
  Compositor c = sized(1280, 720);
  c.cam_adjust["0|Cam"] = CamAdjust{2.0f, 1.0f, 0.0f};
  FakePlayerRegistry players;
  players.put("c:0|Cam", f);
  Canvas canvas = black_canvas(1280, 720);
  draw_background_layer(c, canvas, Background::camera("0|Cam"), plain_placement(), 0, false, 0, nullptr, &players);
  // Drawn 2560 x 1440 at (-1280, -360): frame columns 640.. and rows 180..539.
  for (int x : {4, 640, 1275}) {
    EXPECT_EQ(px_at(canvas, x, 5), opaque({0, 0, 255})) << x;
    EXPECT_EQ(px_at(canvas, x, 715), opaque({255, 255, 255})) << x;
  }
  EXPECT_TRUE(c.animating);
  EXPECT_TRUE(c.wanted_sources.contains("c:0|Cam"));
}

TEST(FramedSource, FrameOfTheOutputSizeIsCopiedAndFramingIsClamped) {
  RgbaFrame f = solid_frame(64, 36, {0, 0, 0});
  for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 + 3);
  for (const CamAdjust adjust : {CamAdjust{1, 0, 0}, CamAdjust{0.5f, 0, 0}}) {  // zoom below 1 counts as 1
    Compositor c = sized(64, 36);
    c.cam_adjust["cam"] = adjust;
    FakePlayerRegistry players;
    players.put("c:cam", f);
    Canvas canvas = black_canvas(64, 36);
    draw_background_layer(c, canvas, Background::camera("cam"), plain_placement(), 0, false, 0, nullptr, &players);
    EXPECT_EQ(canvas.pixels, f.pixels);
  }
}

TEST(SourceBox, ContentCoversTheBoxAtSixteenNinthsAndIsClippedToIt) {
  struct Case {
    float x, y, w, h;
  };
  // 320 x 240 (4:3): a 426.7 x 240 content rectangle; 640 x 200: 640 x 360.
  for (const Case k : {Case{100, 100, 320, 240}, Case{20, 150, 640, 200}}) {
    // A frame with a red left column: at 4:3 the column falls outside the box.
    RgbaFrame f = solid_frame(160, 90, {0, 200, 0});
    for (std::uint32_t y = 0; y < 90; ++y) f.pixels[std::size_t{y} * 160 * 4] = 255;
    Compositor c = sized(720, 600);
    FakePlayerRegistry players;
    players.put(SourceKey::video("clip.mp4", true, false).str(), f);
    Canvas canvas = black_canvas(720, 600);
    draw_source_box(c, canvas, Background::video("clip.mp4"), k.x, k.y, k.w, k.h, 1.0f, nullptr, &players);
    const int x0 = static_cast<int>(k.x), y0 = static_cast<int>(k.y);
    const int x1 = static_cast<int>(k.x + k.w), y1 = static_cast<int>(k.y + k.h);
    const int my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
    EXPECT_EQ(px_at(canvas, x0 - 1, my), opaque(kBlack));
    EXPECT_EQ(px_at(canvas, x1, my), opaque(kBlack));
    EXPECT_EQ(px_at(canvas, mx, y0 - 1), opaque(kBlack));
    EXPECT_EQ(px_at(canvas, mx, y1), opaque(kBlack));
    EXPECT_EQ(px_at(canvas, x1 - 1, my).g, 200);
    EXPECT_EQ(px_at(canvas, mx, y0).g, 200);
    EXPECT_EQ(px_at(canvas, mx, y1 - 1).g, 200);
    if (k.w / k.h < 16.0f / 9.0f) {
      EXPECT_EQ(px_at(canvas, x0, my), test::Px({0, 200, 0, 255}));  // the red column is cut away
    }
    EXPECT_EQ(canvas.clip.x1, 720);  // the clip is restored
  }
}

TEST(BackgroundLayer, BandChangesOnlyItsColumnsAndPicturesIgnoreTheirAlpha) {
  Compositor c = sized(1280, 720);
  FakePictureCache cache;
  cache.ready("see-through.png", solid_frame(64, 36, {200, 10, 10}, 0));
  Canvas canvas = black_canvas(1280, 720);
  LayerPlacement band{1, 400.0f, 1280.0f, 0, 0, 1.0f};
  draw_background_layer(c, canvas, Background::image("see-through.png"), band, 0, false, 0, &cache, nullptr);
  EXPECT_EQ(px_at(canvas, 399, 300), opaque(kBlack));
  EXPECT_EQ(px_at(canvas, 400, 300).r, 200);  // the stored colour, not the layer below
  EXPECT_EQ(px_at(canvas, 1279, 719).r, 200);
  EXPECT_EQ(canvas.clip.x0, 0);
}

TEST(BackgroundLayer, SourceKeysAndZeroOpacity) {
  Compositor c = sized(64, 36);
  FakePlayerRegistry players;
  Canvas canvas = black_canvas(64, 36);
  draw_background_layer(c, canvas, Background::video("/m/a b.mp4"), plain_placement(), 0, true, 0, nullptr, &players);
  draw_background_layer(c, canvas, Background::camera("v4l2:/dev/video0|USB Cam"), plain_placement(), 0, true, 0,
                        nullptr, &players);
  // A layer at opacity 0 is not drawn at all: its source is not asked for.
  draw_background_layer(c, canvas, Background::video("/m/hidden.mp4"), plain_placement(0.0f), 0, true, 0, nullptr,
                        &players);
  draw_source_box(c, canvas, Background::video("/m/hidden2.mp4"), 0, 0, 10, 10, 0.0f, nullptr, &players);
  EXPECT_EQ(c.wanted_sources, (std::set<std::string>{"v:10:/m/a b.mp4", "c:v4l2:/dev/video0|USB Cam"}));
  EXPECT_EQ(canvas.pixels, black_canvas(64, 36).pixels);  // no frames yet: nothing drawn
}

TEST(BackgroundLayer, SlowZoomBreathesAndAnimates) {
  // A picture with a bright frame: at zoom 1 the border pixel is bright; at the
  // slow zoom's widest (t = 12 s) it has moved outside the picture.
  RgbaFrame f = solid_frame(320, 180, {0, 0, 0});
  for (std::uint32_t y = 0; y < 180; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      if (x < 4 || y < 4 || x >= 316 || y >= 176) f.pixels[(std::size_t{y} * 320 + x) * 4] = 250;
  FakePictureCache cache;
  cache.ready("p.png", f);
  for (const double t : {0.0, 12.0}) {
    Compositor c = sized(320, 180);
    Canvas canvas = black_canvas(320, 180);
    draw_background_layer(c, canvas, Background::image("p.png"), plain_placement(), t, true, 0.0, &cache, nullptr);
    EXPECT_TRUE(c.animating);
    if (t == 0.0)
      EXPECT_GT(px_at(canvas, 160, 1).r, 200);
    else
      EXPECT_LT(px_at(canvas, 160, 1).r, 50);
  }
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

TEST(RoundRectFast, SamePixelsAsTheCanvasRoundRect) {
  struct Case {
    float x, y, w, h, r, opacity;
  };
  const Case cases[] = {{10.3f, 7.6f, 200.2f, 90.7f, 8.0f, 0.95f}, {-20, -15, 100, 60, 10.5f, 0.4f},
                        {50, 40, 3, 80, 10, 1.0f},          {0.5f, 0.5f, 319, 179, 0.6f, 0.7f},
                        {100, 100, 40, 40, 20, 1.0f},       {250.25f, 150.75f, 200, 80, 12.4f, 0.5f}};
  for (const Case& k : cases) {
    for (const bool narrow : {false, true}) {
      Canvas a(320, 180);
      for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = static_cast<std::uint8_t>(i * 31 + 7);
      if (narrow) canvas_set_clip(a, 30, 20, 300, 170);
      Canvas b = a;
      canvas_round_rect(a, k.x, k.y, k.w, k.h, k.r, Color{250, 240, 10}, k.opacity);
      round_rect_fast(b, k.x, k.y, k.w, k.h, k.r, Color{250, 240, 10}, k.opacity);
      EXPECT_EQ(a.pixels, b.pixels) << k.x << "," << k.y << " " << k.w << "x" << k.h << " r " << k.r;
      EXPECT_EQ(b.clip.x0, a.clip.x0);
      EXPECT_EQ(b.clip.x1, a.clip.x1);
    }
  }
}

}  // namespace
}  // namespace vesperine
