// The mixing rules, driven block by block without the thread.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"

namespace vesperine {
namespace {

constexpr std::int64_t kMs = 1'000'000;
double seconds_of_ns(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

std::shared_ptr<AudioEngine> make_engine() { return AudioEngine::create(std::make_shared<FfmpegLocation>()); }

// Puts a track into the table as play_track would, fed by the returned sender.
Sender<SoundChunk> add_track(AudioEngine& e, const std::string& name, bool is_media, float gain = 1.0f,
                             float fade_in_s = 0.0f) {
  auto [tx, rx] = make_channel<SoundChunk>(kTrackChannelChunks);
  Track t;
  t.chunks = std::move(rx);
  t.target = gain;
  t.gain = fade_in_s > 0.0f ? 0.0f : gain;
  t.step = fade_step(fade_in_s);
  t.is_media = is_media;
  std::lock_guard lock(e.tracks_mutex);
  e.tracks.insert_or_assign(name, std::move(t));
  return std::move(tx);
}

SoundChunk constant(std::size_t samples, float v) { return SoundChunk(samples, v); }

void fill_mic(AudioEngine& e, std::size_t samples, float v) {
  std::lock_guard lock(e.mic_ring->mutex);
  e.mic_ring->samples.insert(e.mic_ring->samples.end(), samples, v);
}

std::deque<float> take_speaker(AudioEngine& e) {
  std::lock_guard lock(e.speaker_ring->mutex);
  return std::exchange(e.speaker_ring->samples, {});
}

std::size_t ring_size(const SharedSampleRing& r) {
  std::lock_guard lock(r->mutex);
  return r->samples.size();
}

// A connected sink in the engine's list; `live`: a live stream's, whose backlog is bounded.
AudioSinkEnds running_sink(AudioEngine& e, std::uint64_t id, bool live = false) {
  AudioSinkEnds ends = make_audio_sink(id, live);
  ends.sink.running->store(true);
  AudioSink copy = ends.sink;
  e.add_audio_sink(std::move(copy));
  return ends;
}
AudioSinkEnds running_live_sink(AudioEngine& e, std::uint64_t id) { return running_sink(e, id, true); }

Track& track(AudioEngine& e, const std::string& name) { return e.tracks.at(name); }

TEST(SoftClip, FollowsTheKnee) {
  struct Case {
    float in, out, tol;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},         {0.5f, 0.5f, 0.0f},       {0.9f, 0.9f, 0.0f},
      {-0.9f, -0.9f, 0.0f},       {0.95f, 0.94621f, 1e-5f}, {1.0f, 0.97616f, 1e-5f},
      {-1.0f, -0.97616f, 1e-5f},  {1.5f, 0.9999987f, 2e-7f}, {-2.0f, -1.0f, 0.0f},
      {100.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(soft_clip(c.in), c.out, c.tol) << c.in;
  EXPECT_EQ(soft_clip(-2.0f), -1.0f);  // exactly, after rounding in 32-bit float
}

// Microphone 0.1, music 0.2 and clip sound 0.3, constant, under a table of controls.
TEST(Mixer, GainsAndRoutes) {
  struct Case {
    const char* what;
    std::function<void(Controls&)> change;
    float stream, room;
    Meters meters;  // only mic, music, media are compared
  } cases[] = {
      {"defaults", [](Controls&) {}, 0.1f + 0.14f + 0.27f, 0.14f + 0.27f, {0.1f, 0.14f, 0.27f}},
      {"mic off", [](Controls& c) { c.mic_on = false; }, 0.41f, 0.41f, {0.1f, 0.14f, 0.27f}},
      {"break mute", [](Controls& c) { c.break_mute_mic = true; }, 0.41f, 0.41f, {0.1f, 0.14f, 0.27f}},
      {"mic gain 2", [](Controls& c) { c.mic_gain = 2.0f; }, 0.61f, 0.41f, {0.2f, 0.14f, 0.27f}},
      {"music gain 0.5", [](Controls& c) { c.music_gain = 0.5f; }, 0.47f, 0.37f, {0.1f, 0.1f, 0.27f}},
      {"media gain 0", [](Controls& c) { c.media_gain = 0.0f; }, 0.24f, 0.14f, {0.1f, 0.14f, 0.0f}},
      {"music not to stream", [](Controls& c) { c.music_stream = false; }, 0.37f, 0.41f, {0.1f, 0.14f, 0.27f}},
      {"media not to stream", [](Controls& c) { c.media_stream = false; }, 0.24f, 0.41f, {0.1f, 0.14f, 0.27f}},
      {"music not to room", [](Controls& c) { c.music_room = false; }, 0.51f, 0.27f, {0.1f, 0.14f, 0.27f}},
      {"media not to room", [](Controls& c) { c.media_room = false; }, 0.51f, 0.14f, {0.1f, 0.14f, 0.27f}},
      {"master 0.5", [](Controls& c) { c.master = 0.5f; }, 0.255f, 0.41f, {0.1f, 0.14f, 0.27f}},
      {"room gain 0.5", [](Controls& c) { c.room_gain = 0.5f; }, 0.51f, 0.205f, {0.1f, 0.14f, 0.27f}},
      {"master 2 clips", [](Controls& c) { c.master = 2.0f; }, soft_clip(1.02f), 0.41f, {0.1f, 0.14f, 0.27f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = make_engine();
    Controls controls;
    c.change(controls);
    e->set_controls(controls);
    fill_mic(*e, kBlockSamples, 0.1f);
    auto music = add_track(*e, "music", false);
    auto media = add_track(*e, "media:v:clip", true);
    music.try_send(constant(kBlockSamples, 0.2f));
    media.try_send(constant(kBlockSamples, 0.3f));
    auto sink = running_sink(*e, 1);

    Mixer m(0);
    m.mix_one_block(*e);

    SoundBlock block;
    ASSERT_EQ(sink.blocks.try_recv(block), RecvStatus::Received);
    ASSERT_EQ(block->size(), kBlockSamples);
    std::deque<float> room = take_speaker(*e);
    ASSERT_EQ(room.size(), kBlockSamples);
    for (std::size_t i = 0; i < kBlockSamples; i += 97) {
      EXPECT_NEAR((*block)[i], c.stream, 1e-5f) << i;
      EXPECT_NEAR(room[i], c.room, 1e-5f) << i;
    }
    const Meters lv = m.levels();
    EXPECT_NEAR(lv.mic, c.meters.mic, 1e-6f);
    EXPECT_NEAR(lv.music, c.meters.music, 1e-6f);
    EXPECT_NEAR(lv.media, c.meters.media, 1e-6f);
    EXPECT_NEAR(lv.stream, std::fabs(c.stream), 1e-5f);
    EXPECT_NEAR(lv.room, std::fabs(c.room), 1e-5f);
    EXPECT_EQ(ring_size(e->mic_ring), 0u);  // drained whether heard or not
  }
}

TEST(Mixer, MicrophoneNeverReachesTheRoom) {
  for (int bits = 0; bits < 128; ++bits) {
    auto e = make_engine();
    Controls c;
    c.mic_on = bits & 1;
    c.break_mute_mic = bits & 2;
    c.music_stream = bits & 4;
    c.media_stream = bits & 8;
    c.music_room = bits & 16;
    c.media_room = bits & 32;
    c.mic_gain = (bits & 64) ? 3.0f : 1.0f;
    e->set_controls(c);
    fill_mic(*e, kBlockSamples, 0.5f);
    Mixer m(0);
    m.mix_one_block(*e);
    for (float r : take_speaker(*e)) ASSERT_EQ(r, 0.0f) << bits;
    EXPECT_EQ(m.levels().room, 0.0f);
    EXPECT_GT(m.levels().mic, 0.4f);
  }
}

// The operator's gain and master change together in one update; a block mixed
// with one of them old and one new would jump to a quarter or to the clip.
TEST(Mixer, SeesEachControlsUpdateWhole) {
  auto e = make_engine();
  auto sink = running_sink(*e, 1);
  Controls start;
  start.master = 0.5f;  // as the writer's loud setting
  e->set_controls(start);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> updates{0};
  std::thread writer([&] {
    for (bool quiet = false; !done.load(); quiet = !quiet) {
      // Both settings (and the first) give a stream level of 0.5 from a full-scale microphone.
      e->update_controls([quiet](Controls& c) {
        c.mic_gain = quiet ? 0.25f : 1.0f;
        std::this_thread::yield();  // widens the gap a torn copy would fall into
        c.master = quiet ? 2.0f : 0.5f;
      });
      updates.fetch_add(1);
    }
  });
  Mixer m(0);
  SoundBlock block;
  bool received = true;
  std::uint64_t blocks = 0;
  for (; blocks < 2000 || updates.load() < 2000; ++blocks) {
    fill_mic(*e, kBlockSamples, 1.0f);
    m.mix_one_block(*e);
    received = sink.blocks.try_recv(block) == RecvStatus::Received;
    if (!received || (*block)[0] != 0.5f) break;
  }
  done.store(true);
  writer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ((*block)[0], 0.5f) << "block " << blocks;
}

TEST(Mixer, MonitorOffWritesNothingToTheSpeakersAndRoomMeterDecays) {
  auto e = make_engine();
  auto music = add_track(*e, "music", false);
  Mixer m(0);
  music.try_send(constant(kBlockSamples, 0.5f));
  m.mix_one_block(*e);
  EXPECT_EQ(ring_size(e->speaker_ring), kBlockSamples);
  const float room_level = m.levels().room;
  EXPECT_NEAR(room_level, 0.35f, 1e-6f);
  take_speaker(*e);

  Controls c;
  c.monitor_on = false;
  e->set_controls(c);
  auto sink = running_sink(*e, 1);
  music.try_send(constant(kBlockSamples, 0.5f));
  m.mix_one_block(*e);
  EXPECT_EQ(ring_size(e->speaker_ring), 0u);
  EXPECT_NEAR(m.levels().room, room_level * 0.93f, 1e-7f);
  SoundBlock block;
  ASSERT_EQ(sink.blocks.try_recv(block), RecvStatus::Received);
  EXPECT_NEAR((*block)[0], 0.35f, 1e-6f);  // the stream bus is unchanged
}

TEST(Mixer, LevelsDecayPerBlockAndArePublishedAfterEachWake) {
  auto e = make_engine();
  fill_mic(*e, kBlockSamples, 0.5f);
  Mixer m(0);
  EXPECT_EQ(m.wake(*e, 10 * kMs), 1u);
  EXPECT_FLOAT_EQ(e->get_meters().mic, 0.5f);
  EXPECT_EQ(m.wake(*e, 50 * kMs), 4u);
  EXPECT_NEAR(e->get_meters().mic, 0.5f * std::pow(0.93f, 4), 1e-6f);
  EXPECT_NEAR(e->get_meters().stream, 0.5f * std::pow(0.93f, 4), 1e-6f);
  EXPECT_EQ(m.wake(*e, 52 * kMs), 0u);  // published again, nothing due
}

TEST(Mixer, TimelineCatchesUpHalfASecondAndSkipsLongerStalls) {
  auto e = make_engine();
  Mixer m(1000 * kMs);
  EXPECT_EQ(m.wake(*e, 500 * kMs), 0u);  // before the start
  EXPECT_EQ(m.wake(*e, 1009 * kMs), 0u);
  EXPECT_EQ(m.wake(*e, 1010 * kMs), 1u);
  EXPECT_EQ(m.wake(*e, 1510 * kMs), 50u);
  EXPECT_EQ(m.mixed_frames(), 51u * kBlockFrames);
  // 2 s behind: one block, and the timeline continues from the present.
  EXPECT_EQ(m.wake(*e, 3500 * kMs), 1u);
  EXPECT_EQ(m.mixed_frames(), 2500u * 48u);
  EXPECT_EQ(m.wake(*e, 3520 * kMs), 2u);
  // Exactly one second behind (48000 frames) is still caught up.
  EXPECT_EQ(m.wake(*e, 4520 * kMs), 100u);
}

// A stall the mixer skips is sound no stream gets: each leaves the time out
// of its pictures as well (the live stream by when it was), or its sound runs
// that far short of them for the rest of the service; a recording says it is
// missing. A paused stream skips nothing: its pause leaves the time out.
TEST(Mixer, AStallItSkipsIsLeftOutOfEveryStream) {
  auto e = make_engine();
  auto live = running_live_sink(*e, 1);
  live.sink.pictures_behind->store(false);  // its FFmpeg keeps up: nothing left out to bound its delay
  auto recording = running_sink(*e, 2);
  AudioSinkEnds paused = make_audio_sink(3);
  paused.sink.running->store(true);
  paused.sink.paused->store(true);
  e->add_audio_sink(paused.sink);
  Mixer m(1000 * kMs);
  EXPECT_EQ(m.wake(*e, 1500 * kMs), 50u);
  // Stalled from 1.5 s to 4 s: one block at 4 s, the 2.49 s before it skipped.
  EXPECT_EQ(m.wake(*e, 4000 * kMs), 1u);
  constexpr std::int64_t kSkippedNs = 2490 * kMs;
  EXPECT_EQ(live.sink.left_out_ns->load(), kSkippedNs);
  EXPECT_EQ(live.sink.left_out_times->total_by(1500 * kMs), 0);
  EXPECT_EQ(live.sink.left_out_times->total_by(1510 * kMs), kSkippedNs) << "from the first block skipped on";
  EXPECT_EQ(live.sink.left_out_starting_ns->load(), kSkippedNs) << "its FFmpeg was still starting";
  EXPECT_EQ(live.sink.lost_blocks->load(), 0u);
  EXPECT_EQ(recording.sink.left_out_ns->load(), kSkippedNs);
  EXPECT_EQ(recording.sink.lost_blocks->load(), 249u);
  EXPECT_EQ(paused.sink.left_out_ns->load(), 0);
  EXPECT_EQ(paused.sink.lost_blocks->load(), 0u);
  EXPECT_EQ(live.blocks.size(), 51u);
  EXPECT_EQ(recording.blocks.size(), 51u);
}

// The mixer woken by a jittering loop (up to a Windows timer step late) that
// once stalls for 2.5 s: what each stream really receives, with the time it
// left out, is the mixer's whole timeline, none of it lost unsaid.
TEST(Mixer, AJitteryLoopThatStallsLeavesOutOfEveryStreamWhatItNeverSent) {
  std::mt19937 random(5);
  std::uniform_int_distribution<std::int64_t> late_ms(0, 16);
  auto e = make_engine();
  auto live = running_live_sink(*e, 1);
  auto recording = running_sink(*e, 2);
  Mixer m(0);
  std::uint64_t live_got = 0, recording_got = 0;
  std::int64_t now = 0;
  for (int wake = 0; wake < 600; ++wake) {
    now = m.next_block_due_ns() + late_ms(random) * kMs + (wake == 300 ? 2500 * kMs : 0);
    m.wake(*e, now);
    SoundBlock block;
    while (live.blocks.try_recv(block) == RecvStatus::Received) ++live_got;
    while (recording.blocks.try_recv(block) == RecvStatus::Received) ++recording_got;
  }
  const double timeline_s = static_cast<double>(m.mixed_frames()) / kSampleRate;
  EXPECT_GT(seconds_of_ns(live.sink.left_out_ns->load()), 2.0);
  EXPECT_NEAR(live_got * 0.01 + seconds_of_ns(live.sink.left_out_ns->load()), timeline_s, 1e-6);
  EXPECT_NEAR(recording_got * 0.01 + seconds_of_ns(recording.sink.left_out_ns->load()), timeline_s, 1e-6);
  EXPECT_NEAR(recording.sink.lost_blocks->load() * 0.01, seconds_of_ns(recording.sink.left_out_ns->load()), 0.005)
      << "the recording says the sound it misses";
}

// The mixer thread sleeps until the next block is due: a nanosecond earlier
// nothing is due, at that time exactly one block, whatever the timeline's start.
TEST(Mixer, TheNextBlockIsDueExactlyWhenAWakeWouldMixIt) {
  auto e = make_engine();
  for (std::int64_t start : {std::int64_t{0}, 1000 * kMs, 7 * kMs + 333}) {
    Mixer m(start);
    EXPECT_EQ(m.next_block_due_ns(), start + 10 * kMs);
    for (int block = 0; block < 120; ++block) {
      const std::int64_t due = m.next_block_due_ns();
      EXPECT_EQ(m.wake(*e, due - 1), 0u) << start << " " << block;
      EXPECT_EQ(m.wake(*e, due), 1u) << start << " " << block;
    }
    // After a long stall the timeline continues from the present, and so does the next due time.
    m.wake(*e, start + 5000 * kMs);
    EXPECT_GT(m.next_block_due_ns(), start + 5000 * kMs);
    EXPECT_LE(m.next_block_due_ns(), start + 5010 * kMs);
  }
}

// A microphone that hands over two seconds at once fills the ring that far in
// the normal course of things; only what lies beyond such a lot is a backlog.
TEST(Mixer, AMicrophoneRingKeepsAWholeLotOfItsDevice) {
  constexpr std::size_t kLot = 192'000;
  for (std::size_t left : {kLot + kRingKeepSamples, kLot + kRingKeepSamples + 2}) {
    auto e = make_engine();
    {
      std::lock_guard lock(e->mic_ring->mutex);
      for (std::size_t i = 0; i < left + kBlockSamples; ++i) e->mic_ring->samples.push_back(static_cast<float>(i));
      e->mic_ring->burst_samples = kLot;
    }
    Mixer m(0);
    m.mix_one_block(*e);
    EXPECT_EQ(ring_size(e->mic_ring), left == kLot + kRingKeepSamples ? left : kLot);
    std::lock_guard lock(e->mic_ring->mutex);
    EXPECT_EQ(e->mic_ring->samples.back(), static_cast<float>(left + kBlockSamples - 1));
  }
}

TEST(Mixer, RingsAreCutBackToTheirNewestSamples) {
  for (std::size_t left : {std::size_t{24000}, std::size_t{24001}}) {
    auto e = make_engine();
    {
      // The newest samples carry their index so the kept ones can be told apart.
      std::lock_guard lock(e->mic_ring->mutex);
      for (std::size_t i = 0; i < left + kBlockSamples; ++i) e->mic_ring->samples.push_back(static_cast<float>(i));
    }
    {
      std::lock_guard lock(e->speaker_ring->mutex);
      e->speaker_ring->samples.assign(left - kBlockSamples, 0.25f);
    }
    Controls c;
    c.mic_gain = 0.0f;
    e->set_controls(c);
    Mixer m(0);
    m.mix_one_block(*e);
    const std::size_t expect = left == 24000 ? 24000 : 12000;
    EXPECT_EQ(ring_size(e->mic_ring), expect);
    EXPECT_EQ(ring_size(e->speaker_ring), expect);
    std::lock_guard lock(e->mic_ring->mutex);
    EXPECT_EQ(e->mic_ring->samples.back(), static_cast<float>(left + kBlockSamples - 1));
  }
}

TEST(Mixer, ShortQueueFillsOnlyTheStartOfTheBlock) {
  auto e = make_engine();
  auto music = add_track(*e, "music", false);
  music.try_send(constant(400, 1.0f));
  auto sink = running_sink(*e, 1);
  Mixer m(0);
  m.mix_one_block(*e);
  SoundBlock block;
  ASSERT_EQ(sink.blocks.try_recv(block), RecvStatus::Received);
  EXPECT_NEAR((*block)[399], 0.7f, 1e-6f);
  EXPECT_EQ((*block)[400], 0.0f);
  std::lock_guard lock(e->tracks_mutex);
  EXPECT_EQ(track(*e, "music").frames, 200u);
  EXPECT_FALSE(track(*e, "music").ended);
}

TEST(Mixer, FadesMoveOncePerFrame) {
  struct Case {
    float fade_in_s;
    float first_gain;  // gain of the first frame
    float gain_after_block;
  } cases[] = {
      {0.0f, 1.0f, 1.0f},
      {1.2f, 1.0f / 57600, 480.0f / 57600},
      {0.005f, 1.0f / 480, 1.0f},  // floored at 0.01 s, still starts from 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fade_in_s);
    auto e = make_engine();
    auto music = add_track(*e, "music", false, 1.0f, c.fade_in_s);
    music.try_send(constant(kBlockSamples, 0.5f));
    auto sink = running_sink(*e, 1);
    Controls ctl;
    ctl.music_gain = 1.0f;
    e->set_controls(ctl);
    Mixer m(0);
    m.mix_one_block(*e);
    SoundBlock block;
    ASSERT_EQ(sink.blocks.try_recv(block), RecvStatus::Received);
    EXPECT_NEAR((*block)[0], 0.5f * c.first_gain, 1e-6f);
    EXPECT_EQ((*block)[0], (*block)[1]);  // both samples of a frame share the gain
    std::lock_guard lock(e->tracks_mutex);
    EXPECT_NEAR(track(*e, "music").gain, c.gain_after_block, 1e-5f);
  }
}

TEST(Mixer, FadeInReachesFullLevelAfterItsLength) {
  auto e = make_engine();
  auto music = add_track(*e, "music", false, 1.0f, 1.2f);
  Mixer m(0);
  for (int b = 0; b < 119; ++b) {
    music.try_send(constant(kBlockSamples, 0.1f));
    m.mix_one_block(*e);
  }
  {
    std::lock_guard lock(e->tracks_mutex);
    EXPECT_LT(track(*e, "music").gain, 1.0f);
  }
  music.try_send(constant(kBlockSamples, 0.1f));
  m.mix_one_block(*e);
  std::lock_guard lock(e->tracks_mutex);
  EXPECT_NEAR(track(*e, "music").gain, 1.0f, 2e-3f);  // 57600 frames, within float rounding
}

TEST(Mixer, StoppedTrackFadesOutAndGoesWithoutAReport) {
  auto e = make_engine();
  auto music = add_track(*e, "music", false);
  for (int i = 0; i < 3; ++i) music.try_send(constant(kBlockSamples, 0.5f));
  Mixer m(0);
  m.mix_one_block(*e);
  e->stop_track("music", 0.0f);  // 0.01 s: 1/480 per frame
  EXPECT_FALSE(e->is_track_playing("music"));
  EXPECT_TRUE(e->track_position("music").has_value());  // still heard while it fades
  auto sink = running_sink(*e, 1);
  m.mix_one_block(*e);
  SoundBlock block;
  ASSERT_EQ(sink.blocks.try_recv(block), RecvStatus::Received);
  EXPECT_NEAR((*block)[0], 0.35f * (479.0f / 480.0f), 1e-5f);
  // 480 frames of 1/480 bring the gain to 0 within this block: removed at once.
  EXPECT_FALSE(e->track_position("music").has_value());
  EXPECT_TRUE(e->take_finished_tracks().empty());
}

TEST(Mixer, EndedTrackIsReportedWithItsFrames) {
  auto e = make_engine();
  {
    auto music = add_track(*e, "music", false);
    const unsigned char ten_bytes[10] = {0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 1, 2};  // 1.0f, 1.0f, 2 spare
    music.try_send(samples_from_bytes(ten_bytes, 10));
  }  // the reader is done: the channel closes
  Mixer m(0);
  m.mix_one_block(*e);
  EXPECT_FALSE(e->track_position("music").has_value());
  const auto finished = e->take_finished_tracks();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], (FinishedTrack{"music", 1.0 / 48000}));
  EXPECT_TRUE(e->take_finished_tracks().empty());
}

TEST(Mixer, TrackThatEndedKeepsPlayingWhatIsQueued) {
  auto e = make_engine();
  {
    auto music = add_track(*e, "music", false);
    music.try_send(constant(2000, 0.5f));
  }
  Mixer m(0);
  m.mix_one_block(*e);
  EXPECT_TRUE(e->is_track_playing("music"));  // 1040 samples still queued
  m.mix_one_block(*e);
  m.mix_one_block(*e);
  EXPECT_FALSE(e->is_track_playing("music"));
  EXPECT_EQ(e->take_finished_tracks(), (std::vector<FinishedTrack>{{"music", 1000.0 / 48000}}));
}

TEST(Mixer, FullSinkIsOwedSilenceThenGetsLiveBlocks) {
  auto e = make_engine();
  auto sink = running_sink(*e, 7);
  Mixer m(0);
  for (std::size_t i = 0; i < kSinkChannelBlocks + 3; ++i) {
    fill_mic(*e, kBlockSamples, 0.5f);
    m.mix_one_block(*e);
  }
  {
    std::lock_guard lock(e->sinks_mutex);
    EXPECT_EQ(e->sinks[0].pending, 3u);
  }
  SoundBlock b;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(sink.blocks.try_recv(b), RecvStatus::Received);
  fill_mic(*e, kBlockSamples, 0.5f);
  m.mix_one_block(*e);
  std::vector<SoundBlock> got;
  while (sink.blocks.try_recv(b) == RecvStatus::Received) got.push_back(b);
  ASSERT_EQ(got.size(), kSinkChannelBlocks);
  for (std::size_t i = got.size() - 4; i < got.size() - 1; ++i) EXPECT_EQ((*got[i])[0], 0.0f) << i;
  EXPECT_NEAR((*got.back())[0], 0.5f, 1e-6f);
  EXPECT_EQ(sink.sink.lost_blocks->load(), 0u);
}

TEST(Mixer, OwedBlocksStopAtAThousandAndTheRestAreMissed) {
  auto e = make_engine();
  auto sink = running_sink(*e, 7);
  Mixer m(0);
  for (std::size_t i = 0; i < kSinkChannelBlocks + 1500; ++i) m.mix_one_block(*e);
  {
    std::lock_guard lock(e->sinks_mutex);
    EXPECT_EQ(e->sinks[0].pending, 1000u);
  }
  EXPECT_EQ(sink.sink.lost_blocks->load(), 500u);
  // Silence in place of the owed ones is sound missing all the same; the
  // lost ones are left out of the recording's pictures too, so it stays in step.
  EXPECT_EQ(sink.sink.silenced_blocks->load(), 1000u);
  EXPECT_EQ(sink.sink.left_out_ns->load(), std::int64_t{500} * 10'000'000);
}

// A live stream's sound never waits more than a second in the program: what
// would wait longer is left out (and the time said, for its pictures to leave
// out too), never owed; a recording's sink beside it keeps every block.
TEST(Mixer, ALiveSinkLeavesOutWhatWouldWaitPastASecond) {
  auto e = make_engine();
  auto live = running_live_sink(*e, 1);
  auto recording = running_sink(*e, 2);
  Mixer m(0);
  for (std::size_t i = 0; i < kLiveSoundBacklogBlocks + 50; ++i) m.mix_one_block(*e);
  EXPECT_EQ(live.blocks.size(), kLiveSoundBacklogBlocks);
  EXPECT_EQ(live.sink.left_out_ns->load(), 50 * 10'000'000);
  EXPECT_EQ(live.sink.lost_blocks->load(), 0u);
  EXPECT_EQ(recording.blocks.size(), kLiveSoundBacklogBlocks + 50) << "a recording keeps every moment";
  // Once the encoder takes some, the newest moments go through again.
  SoundBlock b;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(live.blocks.try_recv(b), RecvStatus::Received);
  fill_mic(*e, kBlockSamples, 0.5f);
  m.mix_one_block(*e);
  EXPECT_EQ(live.blocks.size(), kLiveSoundBacklogBlocks - 29);
  EXPECT_EQ(live.sink.left_out_ns->load(), 50 * 10'000'000);
  // While the encoder waits for a picture it reads no sound: leaving time out
  // then would hold the pictures back for good, so the sound queues on.
  live.sink.pictures_behind->store(false);
  for (int i = 0; i < 60; ++i) m.mix_one_block(*e);
  EXPECT_EQ(live.blocks.size(), kLiveSoundBacklogBlocks + 31);
  EXPECT_EQ(live.sink.left_out_ns->load(), 50 * 10'000'000);
  {
    std::lock_guard lock(e->sinks_mutex);
    EXPECT_EQ(e->sinks[0].pending, 0u);
  }
  // All that was left out so far was left out while FFmpeg started: the
  // start's. Once its start is over, what is left out is not.
  EXPECT_EQ(live.sink.left_out_starting_ns->load(), 50 * 10'000'000);
  live.sink.starting->store(false);
  live.sink.pictures_behind->store(true);
  for (int i = 0; i < 20; ++i) m.mix_one_block(*e);
  EXPECT_EQ(live.sink.left_out_ns->load(), 70 * 10'000'000);
  EXPECT_EQ(live.sink.left_out_starting_ns->load(), 50 * 10'000'000);
}

TEST(Mixer, SinkThatIsNotRunningOrIsPausedGetsAndOwesNothing) {
  auto e = make_engine();
  AudioSinkEnds idle = make_audio_sink(1);
  AudioSinkEnds paused = make_audio_sink(2);
  paused.sink.running->store(true);
  paused.sink.paused->store(true);
  e->add_audio_sink(idle.sink);
  e->add_audio_sink(paused.sink);
  Mixer m(0);
  for (int i = 0; i < 5; ++i) m.mix_one_block(*e);
  EXPECT_EQ(idle.blocks.size(), 0u);
  EXPECT_EQ(paused.blocks.size(), 0u);
  std::lock_guard lock(e->sinks_mutex);
  EXPECT_EQ(e->sinks[0].pending, 0u);
  EXPECT_EQ(e->sinks[1].pending, 0u);
}

TEST(Mixer, EverySinkSharesTheSameBlock) {
  auto e = make_engine();
  auto a = running_sink(*e, 1);
  auto b = running_sink(*e, 2);
  Mixer m(0);
  m.mix_one_block(*e);
  SoundBlock x, y;
  ASSERT_EQ(a.blocks.try_recv(x), RecvStatus::Received);
  ASSERT_EQ(b.blocks.try_recv(y), RecvStatus::Received);
  EXPECT_EQ(x.get(), y.get());
}

TEST(Mixer, SinkWhoseReaderIsGoneOwesItsBlocks) {
  auto e = make_engine();
  AudioSinkEnds ends = make_audio_sink(3);
  ends.sink.running->store(true);
  e->add_audio_sink(ends.sink);
  ends.blocks = Receiver<SoundBlock>{};
  Mixer m(0);
  for (int i = 0; i < 1002; ++i) m.mix_one_block(*e);
  std::lock_guard lock(e->sinks_mutex);
  EXPECT_EQ(e->sinks[0].pending, 1000u);
  EXPECT_EQ(ends.sink.lost_blocks->load(), 2u);
}

}  // namespace
}  // namespace vesperine
