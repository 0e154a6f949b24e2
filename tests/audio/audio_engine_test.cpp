// The engine block's small operations and the real "mixer" thread (loosely timed).
#include "audio/audio_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/mixer.h"
#include "platform/channel.h"

namespace vesperine {
namespace {

using namespace std::chrono;

std::shared_ptr<AudioEngine> make_engine() { return AudioEngine::create(std::make_shared<FfmpegLocation>()); }

void insert_track(AudioEngine& e, const std::string& name, Receiver<SoundChunk> rx = {}) {
  Track t;
  t.chunks = std::move(rx);
  t.gain = t.target = 1.0f;
  t.step = fade_step(0.0f);
  t.frames = 96'000;
  std::lock_guard lock(e.tracks_mutex);
  e.tracks.insert_or_assign(name, std::move(t));
}

TEST(AudioEngine, StartsWithItsInitialValues) {
  auto e = make_engine();
  EXPECT_EQ(e->get_controls(), Controls{});
  const Controls c = e->get_controls();
  EXPECT_TRUE(c.mic_on && c.monitor_on && c.music_stream && c.media_stream && c.music_room && c.media_room);
  EXPECT_FALSE(c.break_mute_mic);
  EXPECT_EQ(c.mic_gain, 1.0f);
  EXPECT_EQ(c.music_gain, 0.7f);
  EXPECT_EQ(c.media_gain, 0.9f);
  EXPECT_EQ(c.master, 1.0f);
  EXPECT_EQ(c.room_gain, 1.0f);
  EXPECT_EQ(e->get_meters(), Meters{});
  EXPECT_EQ(e->mic_status->get(), "Microphone off");
  EXPECT_EQ(e->speaker_status->get(), "Speakers not started");
  EXPECT_FALSE(e->device_commands.has_value());
}

TEST(AudioEngine, StopTrackSetsAFadeOfAtLeastTenMilliseconds) {
  struct Case {
    float fade_s, step;
  } cases[] = {{0.0f, 1.0f / 480}, {-1.0f, 1.0f / 480}, {NAN, 1.0f / 480}, {0.5f, 1.0f / 24000}};
  for (const Case& c : cases) {
    auto e = make_engine();
    insert_track(*e, "music");
    EXPECT_TRUE(e->is_track_playing("music"));
    e->stop_track("music", c.fade_s);
    std::lock_guard lock(e->tracks_mutex);
    const Track& t = e->tracks.at("music");
    EXPECT_TRUE(t.stopping);
    EXPECT_EQ(t.target, 0.0f);
    EXPECT_FLOAT_EQ(t.step, c.step) << c.fade_s;
  }
}

TEST(AudioEngine, TrackQueries) {
  auto e = make_engine();
  EXPECT_FALSE(e->is_track_playing("music"));
  EXPECT_FALSE(e->track_position("music").has_value());
  e->stop_track("music", 1.0f);  // unknown: nothing happens
  EXPECT_TRUE(e->tracks.empty());

  insert_track(*e, "music");
  EXPECT_EQ(e->track_position("music"), 2.0);
  e->stop_track("music", 2.0f);
  e->stop_track("music", 0.1f);  // a second stop takes the new length
  EXPECT_FALSE(e->is_track_playing("music"));
  EXPECT_EQ(e->track_position("music"), 2.0);  // still heard while it fades
  std::lock_guard lock(e->tracks_mutex);
  EXPECT_FLOAT_EQ(e->tracks.at("music").step, 1.0f / 4800);
}

TEST(AudioEngine, DecodedButQueuedTrackStillCountsAsPlaying) {
  auto e = make_engine();
  {
    auto [tx, rx] = make_channel<SoundChunk>(kTrackChannelChunks);
    tx.try_send(SoundChunk(3000, 0.1f));
    insert_track(*e, "music", std::move(rx));
  }  // the decoder has finished
  Mixer m(0);
  m.mix_one_block(*e);
  EXPECT_TRUE(e->is_track_playing("music"));
}

TEST(AudioEngine, FinishedTracksAreTakenOnce) {
  auto e = make_engine();
  insert_track(*e, "a");
  insert_track(*e, "b");
  Mixer m(0);
  m.mix_one_block(*e);  // both channels closed and empty: both end in this block
  auto first = e->take_finished_tracks();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].seconds, 2.0);
  EXPECT_TRUE(e->take_finished_tracks().empty());
}

TEST(AudioEngine, RemovingSinksByNumber) {
  auto e = make_engine();
  auto a = make_audio_sink(1), b = make_audio_sink(2), c = make_audio_sink(1), d = make_audio_sink(3);
  for (auto* s : {&a, &b, &c, &d}) {
    s->sink.running->store(true);
    e->add_audio_sink(s->sink);
  }
  Mixer m(0);
  m.mix_one_block(*e);
  e->remove_audio_sink(99);  // unknown: nothing changes
  {
    std::lock_guard lock(e->sinks_mutex);
    EXPECT_EQ(e->sinks.size(), 4u);
  }
  // Our own copies of the senders keep the channels open; drop them first.
  a.sink.sender = {};
  c.sink.sender = {};
  e->remove_audio_sink(1);
  {
    std::lock_guard lock(e->sinks_mutex);
    ASSERT_EQ(e->sinks.size(), 2u);
    EXPECT_EQ(e->sinks[0].id, 2u);
    EXPECT_EQ(e->sinks[1].id, 3u);
  }
  // A removed sink's reader gets what was queued, then sees the channel close.
  SoundBlock block;
  EXPECT_EQ(a.blocks.try_recv(block), RecvStatus::Received);
  EXPECT_EQ(a.blocks.try_recv(block), RecvStatus::Closed);
  EXPECT_EQ(c.blocks.try_recv(block), RecvStatus::Received);
  EXPECT_EQ(c.blocks.try_recv(block), RecvStatus::Closed);
}

TEST(AudioEngine, DeviceCommandsBeforeStartAreDropped) {
  auto e = make_engine();
  e->set_microphone_device("USB mic");
  e->set_speaker_device(std::string("Room"));
  EXPECT_FALSE(e->device_commands.has_value());
  EXPECT_EQ(e->mic_status->get(), "Microphone off");
}

// The real thread: about 100 blocks a second reach a running sink.
TEST(AudioEngine, StartedMixerFeedsSinksInRealTime) {
  auto e = make_engine();
  AudioEngine::start(e, std::nullopt);
  {
    std::lock_guard lock(e->device_commands_mutex);
    EXPECT_TRUE(e->device_commands.has_value());
  }
  auto sink = make_audio_sink(5);
  sink.sink.running->store(true);
  e->add_audio_sink(sink.sink);
  const auto t0 = steady_clock::now();
  std::size_t blocks = 0;
  SoundBlock block;
  while (steady_clock::now() - t0 < seconds(2)) {
    if (sink.blocks.recv_for(block, milliseconds(50)) == RecvStatus::Received) {
      ++blocks;
      EXPECT_EQ(block->size(), kBlockSamples);
    }
  }
  const double per_s = static_cast<double>(blocks) / duration<double>(steady_clock::now() - t0).count();
  EXPECT_GT(per_s, 75.0);
  EXPECT_LT(per_s, 125.0);
  EXPECT_EQ(sink.sink.lost_blocks->load(), 0u);
  // The room bus is written too, and stays within its bound.
  std::lock_guard lock(e->speaker_ring->mutex);
  EXPECT_GT(e->speaker_ring->samples.size(), 0u);
  EXPECT_LE(e->speaker_ring->samples.size(), kRingLimitSamples + kBlockSamples);
  // The mixer is never stopped; the engine lives on with it.
}

}  // namespace
}  // namespace vesperine
