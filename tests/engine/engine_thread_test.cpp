// The compositor loop driven tick by tick on a manual clock, plus a few loose
// checks of the real "compositor" thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "engine/compositor_thread.h"
#include "engine/operations.h"
#include "engine_fakes.h"
#include "support/test_env.h"

// Counts allocations so a test can check that an idle tick makes none.
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vesperine {
namespace {

constexpr std::int64_t kPeriod = CompositorLoop::kTickPeriodNs;

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LiveState live;
    live.canvas = CanvasSize{16, 9};
    live.mirror = false;
    live.outputs[0].background = Background::color({200, 10, 20});
    live.outputs[1].background = Background::color({5, 6, 7});
    players_ = std::make_shared<test::FakePlayers>();
    engine_ = engine_new(std::move(live), EngineServices{nullptr, nullptr, players_, std::make_shared<test::FakePictures>()});
    script_ = std::make_shared<test::ScriptedRenderer::Script>();
    loop_ = std::make_unique<CompositorLoop>(engine_, std::make_unique<test::ScriptedRenderer>(script_));
  }

  // The manual clock jumps to the deadline instead of sleeping.
  CompositorLoop::TickResult tick() {
    return loop_->tick([this](std::int64_t deadline_ns) { clock_->advance_ns(deadline_ns - clock_nanoseconds()); });
  }
  int renders_in(int ticks) {
    int n = 0;
    for (int i = 0; i < ticks; ++i) n += tick().rendered ? 1 : 0;
    return n;
  }

  test::ScopedManualClock clock_;
  std::shared_ptr<test::FakePlayers> players_;
  SharedEngine engine_;
  std::shared_ptr<test::ScriptedRenderer::Script> script_;
  std::unique_ptr<CompositorLoop> loop_;
};

TEST_F(LoopTest, BeforeTheFirstPublishPicturesAreZeroAtTheStartSize) {
  const Frames f = engine_frames(*engine_);
  EXPECT_EQ(f.counter, 0u);
  EXPECT_EQ(f.width, 16u);
  EXPECT_EQ(f.height, 9u);
  for (const auto& pic : {f.screen_frame, f.stream_frame}) {
    ASSERT_EQ(pic->size(), 16u * 9 * 4);
    EXPECT_TRUE(std::all_of(pic->begin(), pic->end(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(LoopTest, FirstTickRendersAtOnceAndPublishesBothOutputs) {
  const auto r = tick();
  EXPECT_FALSE(r.slept);
  EXPECT_TRUE(r.rendered);
  const Frames f = engine_frames(*engine_);
  EXPECT_EQ(f.counter, 1u);
  EXPECT_EQ((std::vector<std::uint8_t>(f.screen_frame->begin(), f.screen_frame->begin() + 4)),
            (std::vector<std::uint8_t>{200, 10, 20, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(f.stream_frame->end() - 4, f.stream_frame->end())),
            (std::vector<std::uint8_t>{5, 6, 7, 255}));
  // Both outputs are drawn at the same instant.
  std::lock_guard lock(script_->mutex);
  ASSERT_EQ(script_->times.size(), 2u);
  EXPECT_EQ(script_->times[0], script_->times[1]);
}

TEST_F(LoopTest, IdleEngineRendersEvery32ndTick) {
  ASSERT_TRUE(tick().rendered);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 31; ++i) ASSERT_FALSE(tick().rendered) << "round " << round << " tick " << i;
    EXPECT_TRUE(tick().rendered);
  }
  // Each of those renders drew exactly the published pictures: nothing was
  // published again, so the window had nothing to upload.
  EXPECT_EQ(engine_frames(*engine_).counter, 1u);
}

// The render after a quiet spell publishes what it drew when that differs
// (something the change counter does not cover, such as a picture that came in).
TEST_F(LoopTest, QuietRenderPublishesOnlyAPictureThatDiffers) {
  int repaints = 0;
  engine_set_repaint(*engine_, [&] { ++repaints; });
  ASSERT_TRUE(tick().rendered);
  const StreamPicture first = engine_frames(*engine_).screen_frame;
  const StreamPicture first_stream = engine_frames(*engine_).stream_frame;
  script_->first_byte = 77;
  for (int i = 0; i < 31; ++i) ASSERT_FALSE(tick().rendered);
  ASSERT_TRUE(tick().rendered);
  const Frames f = engine_frames(*engine_);
  EXPECT_EQ(f.counter, 2u);
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ((*f.screen_frame)[0], 77);
  EXPECT_EQ((*first)[0], 200) << "a published picture is never written again";
  EXPECT_EQ(f.stream_frame, first_stream) << "the stream picture drew the same and is not published again";
}

TEST_F(LoopTest, VersionChangeRendersOnTheNextTickOnly) {
  tick();
  EXPECT_FALSE(tick().rendered);
  set_live_flag(*engine_);
  EXPECT_TRUE(tick().rendered);
  EXPECT_FALSE(tick().rendered);
}

TEST_F(LoopTest, MotionRendersEveryTickUntilARenderFindsNothingMoving) {
  tick();
  script_->animating = true;
  set_live_flag(*engine_);
  EXPECT_EQ(renders_in(10), 10);
  script_->animating = false;
  EXPECT_TRUE(tick().rendered);  // this render ends the run
  EXPECT_FALSE(tick().rendered);
}

TEST_F(LoopTest, ChangeDuringARenderIsRenderedAgainAtTheNextTick) {
  tick();
  bool once = true;
  script_->during_render = [&] {
    if (once) set_logo_text(*engine_, "changed after the version was read");
    once = false;
  };
  set_live_flag(*engine_);
  EXPECT_TRUE(tick().rendered);
  EXPECT_TRUE(tick().rendered);
  EXPECT_FALSE(tick().rendered);
}

// Previews come straight from the players: with nothing on air changing they
// keep their sources running, and the players hear of each change of the
// previewed set at the next tick, without a render.
TEST_F(LoopTest, PreviewsKeepTheirSourcesRunningWithoutRendering) {
  tick();
  {
    std::lock_guard lock(script_->mutex);
    script_->draws = {"v:10:/media/loop.mp4"};
  }
  set_live_flag(*engine_);
  ASSERT_TRUE(tick().rendered);
  const std::size_t calls_before = players_->snapshot().size();
  engine_set_preview_keys(*engine_, {"c:cam0|Front"});
  EXPECT_EQ(renders_in(5), 0);
  auto calls = players_->snapshot();
  ASSERT_EQ(calls.size(), calls_before + 5);  // every tick: the players' grace never runs out
  EXPECT_EQ(calls.back().wanted, (std::set<std::string>{"c:cam0|Front", "v:10:/media/loop.mp4"}));
  EXPECT_EQ(calls.back().width, 16u);
  EXPECT_EQ(calls.back().height, 9u);

  engine_set_preview_keys(*engine_, {});
  EXPECT_FALSE(tick().rendered);
  calls = players_->snapshot();
  EXPECT_EQ(calls.back().wanted, (std::set<std::string>{"v:10:/media/loop.mp4"}));
  const std::size_t after_last = calls.size();
  EXPECT_EQ(renders_in(5), 0);
  EXPECT_EQ(players_->snapshot().size(), after_last);  // nothing previewed: nothing more to say
}

TEST_F(LoopTest, CanvasChangeMakesNewPicturesInOnePublish) {
  tick();
  set_canvas_size(*engine_, 32, 18);
  tick();
  const Frames f = engine_frames(*engine_);
  EXPECT_EQ(f.width, 32u);
  EXPECT_EQ(f.height, 18u);
  EXPECT_EQ(f.screen_frame->size(), 32u * 18 * 4);
  EXPECT_EQ(f.stream_frame->size(), 32u * 18 * 4);
  EXPECT_EQ(script_->resizes.load(), 2);
  EXPECT_EQ(players_->snapshot().back().width, 32u);
  set_live_flag(*engine_);
  tick();
  EXPECT_EQ(script_->resizes.load(), 2);  // same size: canvases kept
}

TEST_F(LoopTest, PacingSleepsOnTimeRunsLateTicksBackToBackAndDropsFarLateOnes) {
  // The encoders get each tick's own time: when it was due, however late it
  // ran, unless it was so late that the loop restarted from the present.
  auto session = std::make_shared<test::FakeSession>();
  engine_add_session(*engine_, session);
  const std::int64_t t0 = clock_nanoseconds();
  EXPECT_FALSE(tick().slept);
  EXPECT_EQ(session->last_tick_ns(), t0);
  EXPECT_EQ(loop_->deadline_ns(), t0 + kPeriod);
  EXPECT_TRUE(tick().slept);
  EXPECT_EQ(clock_nanoseconds(), t0 + kPeriod);
  EXPECT_EQ(session->last_tick_ns(), t0 + kPeriod);
  EXPECT_EQ(loop_->deadline_ns(), t0 + 2 * kPeriod);

  // Four periods late: the missed ticks run without sleeping until caught up,
  // each with its own time.
  clock_->advance_ns(4 * kPeriod);
  int back_to_back = 0;
  for (;;) {
    const bool slept = tick().slept;
    EXPECT_EQ(session->last_tick_ns(), t0 + (2 + back_to_back) * kPeriod);
    if (slept) break;
    ++back_to_back;
  }
  EXPECT_EQ(back_to_back, 4);  // deadlines 2P..5P with the clock at 5P

  // A late wake-up within a period: the tick keeps its deadline.
  const std::int64_t due = loop_->deadline_ns();
  loop_->tick([this](std::int64_t deadline_ns) { clock_->advance_ns(deadline_ns + 16'000'000 - clock_nanoseconds()); });
  EXPECT_EQ(session->last_tick_ns(), due);

  // Exactly at the limit past the new deadline: still caught up.
  const std::int64_t d = loop_->deadline_ns();
  clock_->advance_ns(d + kPeriod + CompositorLoop::kLatenessLimitNs - clock_nanoseconds());
  tick();
  EXPECT_EQ(loop_->deadline_ns(), d + kPeriod);
  EXPECT_EQ(session->last_tick_ns(), d);

  // One nanosecond more: the deadline restarts from now, and so does the tick.
  const std::int64_t d2 = loop_->deadline_ns();
  clock_->advance_ns(d2 + kPeriod + CompositorLoop::kLatenessLimitNs + 1 - clock_nanoseconds());
  EXPECT_FALSE(tick().slept);
  EXPECT_EQ(session->last_tick_ns(), clock_nanoseconds());
  EXPECT_EQ(loop_->deadline_ns(), clock_nanoseconds() + kPeriod);
  EXPECT_TRUE(tick().slept);
}

TEST_F(LoopTest, SessionsGetTheStreamPictureEveryTickAndAreDroppedWhenTheyStop) {
  tick();
  auto session = std::make_shared<test::FakeSession>();
  engine_add_session(*engine_, session);
  for (int i = 0; i < 40; ++i) tick();  // idle and rendering ticks alike
  EXPECT_EQ(session->push_count(), 40);
  EXPECT_EQ(session->last_picture(), engine_frames(*engine_).stream_frame);

  auto late = std::make_shared<test::FakeSession>();
  engine_add_session(*engine_, late);
  tick();
  EXPECT_EQ(late->push_count(), 1);
  EXPECT_EQ(session->push_count(), 41);

  session->running = false;
  tick();
  tick();
  EXPECT_EQ(session->push_count(), 41);
  EXPECT_EQ(late->push_count(), 3);
  EXPECT_EQ(engine_session_count(*engine_), 1u);
}

TEST_F(LoopTest, RepaintFollowsEveryPublishOnly) {
  int repaints = 0;
  engine_set_repaint(*engine_, [&] { ++repaints; });
  int rendered = renders_in(40);
  set_live_flag(*engine_);
  script_->first_byte = 1;  // the change shows
  rendered += renders_in(40);
  EXPECT_EQ(rendered, 4);  // two changes, two quiet renders that drew the same pictures
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ(static_cast<std::uint64_t>(repaints), engine_frames(*engine_).counter);
}

TEST_F(LoopTest, StatsCountTicksAndSmoothDrawTime) {
  script_->during_render = [this] { clock_->advance_ns(10'000'000); };  // each render takes 10 ms
  tick();
  EXPECT_NEAR(engine_stats(*engine_).draw_ms, 10.0f, 1e-4);  // the first render seeds the average
  tick();  // idle: draw_ms stays
  EXPECT_NEAR(engine_stats(*engine_).draw_ms, 10.0f, 1e-4);
  script_->during_render = [this] { clock_->advance_ns(20'000'000); };
  set_live_flag(*engine_);
  tick();
  EXPECT_NEAR(engine_stats(*engine_).draw_ms, 11.0f, 1e-4);  // 0.1 x 20 + 0.9 x 10
  script_->during_render = nullptr;
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_NEAR(engine_stats(*engine_).fps, 30.0f, 0.5f);
}

TEST_F(LoopTest, APublishedPictureIsNeverWrittenAgainWhileHeld) {
  tick();
  const StreamPicture held = engine_frames(*engine_).screen_frame;
  const std::vector<std::uint8_t> copy = *held;
  for (int i = 0; i < 20; ++i) {
    show_background(*engine_, 1, Background::color({std::uint8_t(i), 1, 1}), Transition::Cut);
    tick();
  }
  EXPECT_EQ(*held, copy);
  EXPECT_NE(engine_frames(*engine_).screen_frame, held);
  // Without long-lived readers the same few buffers go round.
  EXPECT_LE(loop_->pool().size(), 5u);
}

TEST_F(LoopTest, BuffersHeldByAStalledEncoderAreNotTrackedForEver) {
  auto session = std::make_shared<test::FakeSession>();
  engine_add_session(*engine_, session);
  std::vector<StreamPicture> queue;  // an encoder queue that never drains
  for (int i = 0; i < 40; ++i) {
    set_live_flag(*engine_);
    tick();
    queue.push_back(session->last_picture());
  }
  EXPECT_LE(loop_->pool().size(), FrameBufferPool::kMaxBuffers);
  queue.clear();
}

TEST_F(LoopTest, IdleTickAllocatesNothing) {
  auto session = std::make_shared<test::FakeSession>();
  engine_add_session(*engine_, session);
  engine_set_repaint(*engine_, [] {});
  tick();
  tick();  // first idle tick
  const long before = g_allocations.load();
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(tick().rendered);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

TEST_F(LoopTest, RenderOfAnUnchangedStateReusesItsStorage) {
  for (int i = 0; i < 3; ++i) {
    set_live_flag(*engine_);
    tick();
  }
  set_live_flag(*engine_);
  const long before = g_allocations.load();
  ASSERT_TRUE(tick().rendered);
  // The copy of the live state, the pictures and the publish reuse what the
  // previous renders made; only the fake players record their call.
  EXPECT_LE(g_allocations.load() - before, 2);
}

// ---- The real thread ----

#ifdef __linux__
std::string thread_names() {
  std::string names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names += name + "\n";
  }
  return names;
}
#endif

TEST(CompositorThreadTest, TicksPublishAndNeverRunAheadOfThirtyASecond) {
  LiveState live;
  live.canvas = CanvasSize{320, 180};
  SharedEngine engine = engine_new(std::move(live));
  auto session = std::make_shared<test::FakeSession>();
  engine_add_session(*engine, session);
  std::atomic<int> repaints{0};
  engine_set_repaint(*engine, [&] { ++repaints; });

  CompositorStart started = start_compositor_thread(engine);
  ASSERT_TRUE(started.thread) << started.error;
  // How soon the first picture comes is the benchmarks' business: on a loaded
  // machine any bound here fails while the thread is right.
  EXPECT_TRUE(test::eventually([&] { return engine_frames(*engine).counter >= 1; }));
#ifdef __linux__
  // Names are read back from /proc's thread list, which only Linux has.
  EXPECT_NE(thread_names().find("compositor\n"), std::string::npos);
#endif

  // Ticks go on: sessions keep getting pictures. The rate itself is the benchmarks'
  // business; what holds on any machine is that the pacing never runs ahead of it.
  const int pushes_before = session->push_count();
  const auto counted_from = std::chrono::steady_clock::now();
  // The first render, and one more for a change made now.
  show_background(*engine, 0, Background::color({9, 80, 9}), Transition::Cut);
  EXPECT_TRUE(test::eventually([&] { return session->push_count() - pushes_before >= 20 && repaints.load() >= 2; }));
  const int pushes = session->push_count() - pushes_before;
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - counted_from).count();
  started.thread->stop();
  EXPECT_LE(pushes, static_cast<int>(elapsed_s * 30.0) + 12);  // a late tick or two run back to back
  const float fps = engine_stats(*engine).fps;
  EXPECT_GT(fps, 0.0f);
  EXPECT_LT(fps, 40.0f);
  EXPECT_EQ(engine.use_count(), 1);  // the stopped thread let go of its reference
}

TEST(CompositorThreadTest, StopWakesASleepingThreadPromptly) {
  SharedEngine engine = engine_new(LiveState{});
  CompositorStart started = start_compositor_thread(engine);
  ASSERT_TRUE(started.thread);
  const auto t = std::chrono::steady_clock::now();
  started.thread.reset();
  // It sleeps at most one tick; the bound only catches a stop that waits for
  // something that never comes, and leaves room for a machine that is very busy.
  EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(20));
}

TEST(CompositorThreadTest, StartFailureIsReportedNotRunBlack) {
  SharedEngine engine = engine_new(LiveState{});
  EngineStartOptions options;
  options.launch = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const EngineStartResult result = engine_start(engine, std::move(options));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("could not start its picture engine"), std::string::npos) << result.message;
  EXPECT_EQ(engine.use_count(), 1);
}

}  // namespace
}  // namespace vesperine
