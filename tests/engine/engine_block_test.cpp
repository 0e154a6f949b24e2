// The engine block: construction, consistent snapshots and the members the
// main window reads and writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/engine.h"
#include "engine/operations.h"
#include "engine_fakes.h"
#include "model/defaults.h"

namespace vesperine {
namespace {

// Builds engines with engine_new and checks them through the engine functions and the block's own
// members. Construction is tried with a full set of services and with none, then a writer thread
// races a reader to show that a snapshot is taken as one unit. The last tests cover copying a
// snapshot over an existing state and replacing the preview key set. Snapshots are copies, so they
// can be compared without a lock, while preview_keys is read in place and needs its mutex held.
TEST(EngineBlockTest, NewEngineHoldsTheGivenStateAndServices) {
  LiveState live;
  live.canvas = CanvasSize{1920, 1080};
  live.logo.text = "St Anne's";
  auto location = std::make_shared<FfmpegLocation>();
  location->set(std::filesystem::path("/usr/bin/ffmpeg"));
  auto players = std::make_shared<test::FakePlayers>();
  auto pictures = std::make_shared<test::FakePictures>();
  SharedEngine engine = engine_new(live, EngineServices{location, nullptr, players, pictures});

  EXPECT_EQ(engine_snapshot(*engine), live);
  EXPECT_EQ(engine->ffmpeg_path, location);  // one location shared with sound and players
  EXPECT_EQ(engine->players, players);
  EXPECT_EQ(engine->pictures, pictures);
  EXPECT_EQ(engine_session_count(*engine), 0u);
  const Frames f = engine_frames(*engine);
  EXPECT_EQ(f.counter, 0u);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.height, 1080u);
  EXPECT_EQ(f.screen_frame->size(), 1920u * 1080 * 4);
  EXPECT_NE(f.screen_frame, f.stream_frame);
  EXPECT_EQ(engine_stats(*engine).fps, 0.0f);
  EXPECT_EQ(engine_stats(*engine).draw_ms, 0.0f);
}

TEST(EngineBlockTest, NoFfmpegPathStillBuildsAnEngine) {
  SharedEngine engine = engine_new(live_state_default());
  ASSERT_TRUE(engine->ffmpeg_path);
  EXPECT_FALSE(engine->ffmpeg_path->get());
}

TEST(EngineBlockTest, SnapshotHoldsAllOfAnUpdateOrNoneOfIt) {
  SharedEngine engine = engine_new(live_state_default());
  const std::uint64_t base = engine_version(*engine);
  constexpr int kUpdates = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kUpdates; ++i) {
      engine_update(*engine, [i](LiveState& live) {
        // The two pip_size writes sit on either side of the caption write, so a copy taken partway
        // through would show different numbers. Integers up to 20000 are exact in a float, so the
        // equality checks are sound.
        live.outputs[0].pip_size = static_cast<float>(i);
        live.caption.lines.assign(3, std::to_string(i));
        live.outputs[1].pip_size = static_cast<float>(i);
      });
    }
    done = true;
  });
  int checked = 0;
  // The second condition forces at least one check even if the writer finishes before the reader
  // starts.
  while (!done || checked == 0) {
    const LiveState s = engine_snapshot(*engine);
    const auto n = static_cast<std::uint64_t>(s.outputs[1].pip_size);
    ASSERT_EQ(s.outputs[0].pip_size, s.outputs[1].pip_size);
    // Update number n leaves the version at base + n, so update 7 must appear with base + 7.
    // Before the first update the starting pip_size truncates to 0, which pairs with base itself.
    ASSERT_EQ(s.version, base + (n == 0 ? 0 : n));
    if (n != 0) {
      ASSERT_EQ(s.caption.lines, std::vector<std::string>(3, std::to_string(n)));
    }
    ++checked;
  }
  writer.join();
  EXPECT_EQ(engine_version(*engine), base + kUpdates);
}

TEST(EngineBlockTest, SnapshotIntoReusesAnExistingCopy) {
  SharedEngine engine = engine_new(live_state_default());
  show_slide_on(*engine, 0, Slide{SlideKind::Lyrics, "words", "", std::nullopt, "V1"}, Transition::Fade);
  LiveState copy;
  // A leftover line would survive a copy that skipped or merged fields, and the comparison would
  // then fail.
  copy.caption.lines = {"old"};
  engine_snapshot_into(*engine, copy);
  EXPECT_EQ(copy, engine_snapshot(*engine));
}

TEST(EngineBlockTest, PreviewKeysAreReplacedWhole) {
  SharedEngine engine = engine_new(LiveState{});
  engine_set_preview_keys(*engine, {"c:a", "c:b"});
  engine_set_preview_keys(*engine, {"c:c"});
  std::lock_guard lock(engine->preview_keys_mutex);
  EXPECT_EQ(engine->preview_keys, (std::set<std::string>{"c:c"}));
}

}  // namespace
}  // namespace vesperine
