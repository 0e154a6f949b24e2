// The real output renderer inside the compositor loop, driven tick by tick on
// a manual clock: published 1080p pictures, renders that continue exactly
// while something moves, and the live sources handed to the players.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "compositor/render_output.h"
#include "compositor_fakes.h"
#include "engine/compositor_thread.h"
#include "engine/operations.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

// Hands out frames like the fake registry and records what the loop asks to play.
class RecordingPlayers final : public MediaPlayersService {
 public:
  void sync_media(const std::set<std::string>& wanted, std::uint32_t width, std::uint32_t height) override {
    std::lock_guard lock(mutex);
    last_wanted = wanted;
    last_size = {width, height};
  }
  SharedFrame latest_frame(const std::string& key) const override {
    std::lock_guard lock(mutex);
    const auto it = frames.find(key);
    return it == frames.end() ? nullptr : it->second;
  }
  mutable std::mutex mutex;
  std::map<std::string, SharedFrame> frames;  // guarded by mutex
  std::set<std::string> last_wanted;          // guarded by mutex
  std::pair<std::uint32_t, std::uint32_t> last_size;
};

class RendererInLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LiveState live;
    live.canvas = CanvasSize{1920, 1080};
    live.mirror = false;
    for (auto& o : live.outputs) o.look.slow_zoom = false, o.look.vignette = false;
    live.outputs[0].background = Background::color({30, 60, 90});
    live.outputs[1].background = Background::camera("0|Cam");
    players_ = std::make_shared<RecordingPlayers>();
    players_->frames["c:0|Cam"] = std::make_shared<const RgbaFrame>(test::solid_frame(1920, 1080, {7, 170, 40}));
    engine_ = engine_new(std::move(live), EngineServices{nullptr, nullptr, players_, std::make_shared<test::FakePictureCache>()});
    loop_ = std::make_unique<CompositorLoop>(engine_, output_renderer_factory()());
  }
  bool tick() {
    return loop_->tick([this](std::int64_t deadline_ns) { clock_->advance_ns(deadline_ns - clock_nanoseconds()); })
        .rendered;
  }
  static std::array<int, 4> pixel(const StreamPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p->data() + (std::size_t{y} * 1920 + x) * 4;
    return {q[0], q[1], q[2], q[3]};
  }

  test::ScopedManualClock clock_;
  std::shared_ptr<RecordingPlayers> players_;
  SharedEngine engine_;
  std::unique_ptr<CompositorLoop> loop_;
};

TEST_F(RendererInLoopTest, PublishesBothPicturesAndAsksForTheCamera) {
  ASSERT_TRUE(tick());
  const Frames f = engine_frames(*engine_);
  ASSERT_EQ(f.width, 1920u);
  ASSERT_EQ(f.screen_frame->size(), std::size_t{1920} * 1080 * 4);
  EXPECT_EQ(pixel(f.screen_frame, 960, 540), (std::array{30, 60, 90, 255}));
  EXPECT_EQ(pixel(f.stream_frame, 1919, 1079), (std::array{7, 170, 40, 255}));
  std::lock_guard lock(players_->mutex);
  EXPECT_EQ(players_->last_wanted, (std::set<std::string>{"c:0|Cam"}));
  EXPECT_EQ(players_->last_size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
}

TEST_F(RendererInLoopTest, RendersEveryTickWhileAFadeRunsThenRests) {
  {
    // Without a live source nothing keeps the renders coming.
    LiveState live = engine_snapshot(*engine_);
    live.outputs[1].background = Background::color({1, 1, 1});
    engine_update(*engine_, [&](LiveState& s) { s.outputs = live.outputs; });
  }
  tick();
  EXPECT_FALSE(tick());
  engine_update(*engine_, [&](LiveState& s) {
    s.outputs[0].black = true;
    s.outputs[0].black_t0 = clock_seconds();
  });
  int renders = 0;
  for (int i = 0; i < 30; ++i) renders += tick() ? 1 : 0;
  // 0.5 s of fade at 30 ticks a second, plus the render that finds it finished.
  EXPECT_GE(renders, 15);
  EXPECT_LE(renders, 17);
  EXPECT_EQ(pixel(engine_frames(*engine_).screen_frame, 10, 10), (std::array{0, 0, 0, 255}));
}

// The still screen beside the moving stream is drawn and published once: the
// same buffer goes out again until the state changes. Every published picture
// is still the one a fresh renderer draws.
TEST_F(RendererInLoopTest, AStillScreenBesideAMovingStreamIsPublishedOnlyWhenItChanges) {
  ASSERT_TRUE(tick());
  const StreamPicture screen = engine_frames(*engine_).screen_frame;
  for (int i = 0; i < 3; ++i) {
    players_->frames["c:0|Cam"] = std::make_shared<const RgbaFrame>(test::solid_frame(1920, 1080, {static_cast<std::uint8_t>(i), 9, 9}));
    ASSERT_TRUE(tick());
    const Frames f = engine_frames(*engine_);
    EXPECT_EQ(f.screen_frame, screen);
    EXPECT_EQ(pixel(f.stream_frame, 0, 0), (std::array{i, 9, 9, 255}));
  }
  engine_update(*engine_, [](LiveState& s) { s.outputs[0].background = Background::color({200, 10, 10}); });
  ASSERT_TRUE(tick());
  const Frames f = engine_frames(*engine_);
  EXPECT_NE(f.screen_frame, screen);
  auto fresh = make_output_renderer();
  fresh->resize(1920, 1080);
  fresh->begin_render();
  for (int index = 0; index < 2; ++index)
    fresh->render_output(index, engine_snapshot(*engine_), clock_seconds(), nullptr, players_.get());
  EXPECT_TRUE(std::ranges::equal(*f.screen_frame, fresh->pixels(0)));
  EXPECT_TRUE(std::ranges::equal(*f.stream_frame, fresh->pixels(1)));
}

}  // namespace
}  // namespace vesperine
