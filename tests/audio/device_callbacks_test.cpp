// Sample conversions, the resampler and the device data callbacks, without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "audio/device_callbacks.h"
#include "audio/mixer.h"
#include "audio/resample.h"
#include "platform/clock.h"

namespace vesperine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct TestRing {
  SharedSampleRing shared = std::make_shared<SampleRing>();
  SharedSampleRing ref() { return shared; }
  std::deque<float>& samples() { return shared->samples; }
};

TEST(SampleConversion, FloatToDeviceFormats) {
  struct Case {
    float x;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
  };
  const Case cases[] = {
      {0.0f, 0, 32768, 0},
      {1.0f, 32767, 65535, 2147483647},
      {-1.0f, -32768, 0, std::numeric_limits<std::int32_t>::min()},
      {0.5f, 16384, 49152, 1073741824},
      {-0.5f, -16384, 16384, -1073741824},
      {3.0f, 32767, 65535, 2147483647},
      {-3.0f, -32768, 0, std::numeric_limits<std::int32_t>::min()},
      {-0.00004f, -1, 32767, -85899},  // truncated toward zero, not rounded
      {0.00001f, 0, 32768, 21474},
      {kNaN, 0, 32768, 0},
      {std::numeric_limits<float>::infinity(), 32767, 65535, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(float_to_sample<std::int16_t>(c.x), c.i16);
    EXPECT_EQ(float_to_sample<std::uint16_t>(c.x), c.u16);
    EXPECT_EQ(float_to_sample<std::int32_t>(c.x), c.i32);
  }
  // F32 passes everything unchanged, out-of-range values and NaN included.
  EXPECT_EQ(float_to_sample<float>(1.75f), 1.75f);
  EXPECT_TRUE(std::isnan(float_to_sample<float>(kNaN)));
}

TEST(SampleConversion, DeviceFormatsToFloat) {
  EXPECT_EQ(sample_to_float(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(sample_to_float(std::int16_t{32767}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{65535}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_float(std::numeric_limits<std::int32_t>::min()), -1.0f);
  EXPECT_EQ(sample_to_float(std::int32_t{1073741824}), 0.5f);
  EXPECT_EQ(sample_to_float(-0.25f), -0.25f);
}

TEST(Resampler, NeedsTwoHeldFramesAndDropsPassedOnes) {
  Resampler r(1.0);
  r.held_frames = {{0.1f, 0.2f}};
  EXPECT_FALSE(r.next_frame());
  EXPECT_EQ(r.held_frames.size(), 1u);
  EXPECT_EQ(r.position, 0.0);

  r.held_frames.push_back({0.3f, 0.4f});
  auto f = r.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (StereoFrame{0.1f, 0.2f}));
  EXPECT_EQ(r.held_frames.size(), 1u);
  EXPECT_EQ(r.position, 0.0);
}

TEST(Resampler, InterpolatesBetweenHeldFrames) {
  Resampler r(0.5);
  r.held_frames = {{0.0f, 0.0f}, {1.0f, -2.0f}};
  EXPECT_EQ(r.next_frame(), (StereoFrame{0.0f, 0.0f}));
  EXPECT_EQ(r.next_frame(), (StereoFrame{0.5f, -1.0f}));
  EXPECT_FALSE(r.next_frame());  // only the last frame is left: never look past it
  EXPECT_EQ(r.held_frames.size(), 1u);

  // Skipping ahead: advance 2.5 drops several frames at once.
  Resampler fast(2.5);
  for (int i = 0; i < 6; ++i) fast.held_frames.push_back({float(i), float(i)});
  EXPECT_EQ(fast.next_frame(), (StereoFrame{0.0f, 0.0f}));
  EXPECT_EQ(fast.held_frames.size(), 4u);
  EXPECT_DOUBLE_EQ(fast.position, 0.5);
  EXPECT_EQ(fast.next_frame(), (StereoFrame{2.5f, 2.5f}));
}

TEST(OutputCallback, FramesNeededPerBuffer) {
  const double a44 = 48000.0 / 44100.0;
  EXPECT_EQ(output_frames_needed(448, a44), 490u);
  EXPECT_EQ(output_frames_needed(441, a44), 483u);  // 480.00000000000006 rounds up
  EXPECT_EQ(output_frames_needed(256, 1.0), 258u);
  EXPECT_EQ(output_frames_needed(0, 1.0), 2u);
  EXPECT_EQ(output_frames_needed(10, -1.0), 2u);
  EXPECT_EQ(output_frames_needed(10, std::nan("")), 2u);
}

TEST(OutputCallback, StereoAt48kCopiesRingAndKeepsTwoFrames) {
  TestRing ring;
  for (int i = 0; i < 20; ++i) ring.samples().push_back(i * 0.01f);
  auto cb = make_output_callback({48000, 2, SampleFormat::F32}, ring.ref());
  std::vector<float> out(8);
  cb(out.data(), out.size());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i * 0.01f) << i;
  // 4 frames + 2 pulled: 6 frames = 12 samples taken, 8 left.
  EXPECT_EQ(ring.samples().size(), 8u);
  cb(out.data(), out.size());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], (i + 8) * 0.01f) << i;
}

TEST(OutputCallback, ChannelLayouts) {
  struct Case {
    unsigned channels;
    std::size_t buffer;
    std::vector<float> expected;
  };
  // Ring frames (0.2, 0.4), (0.6, 0.8), ... at 48 kHz.
  const Case cases[] = {
      {1, 2, {0.3f, 0.7f}},
      {6, 12, {0.2f, 0.4f, 0, 0, 0, 0, 0.6f, 0.8f, 0, 0, 0, 0}},
      // A buffer whose last frame is cut short still gets its first samples.
      {2, 5, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    TestRing ring;
    for (int i = 1; i <= 10; ++i) ring.samples().push_back(i * 0.2f);
    auto cb = make_output_callback({48000, static_cast<std::uint16_t>(c.channels), SampleFormat::F32}, ring.ref());
    std::vector<float> out(c.buffer, -9.0f);
    cb(out.data(), out.size());
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
  }
}

TEST(OutputCallback, UnderrunIsSilenceAndResumesWhereItStopped) {
  TestRing ring;
  auto cb = make_output_callback({48000, 2, SampleFormat::U16}, ring.ref());
  std::vector<std::uint16_t> out(6, 1);
  cb(out.data(), out.size());
  for (auto s : out) EXPECT_EQ(s, 32768);

  // Three samples: one frame, and a lone sample that is taken and discarded.
  ring.samples() = {0.5f, 0.5f, 0.25f};
  cb(out.data(), out.size());
  EXPECT_TRUE(ring.samples().empty());
  for (auto s : out) EXPECT_EQ(s, 32768);  // one held frame cannot be interpolated yet

  ring.samples() = {-0.5f, -0.5f, 0.0f, 0.0f};
  cb(out.data(), out.size());
  EXPECT_EQ(out[0], float_to_sample<std::uint16_t>(0.5f));  // the held frame plays first
  EXPECT_EQ(out[2], float_to_sample<std::uint16_t>(-0.5f));
}

TEST(OutputCallback, ResamplesTo44100) {
  TestRing ring;
  for (int i = 0; i < 48000; ++i) {
    const float v = std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0) * 0.5f;
    ring.samples().push_back(v);
    ring.samples().push_back(v);
  }
  auto cb = make_output_callback({44100, 2, SampleFormat::I16}, ring.ref());
  std::vector<std::int16_t> out(441 * 2);
  std::size_t buffers = 0;
  double max_error = 0;
  std::size_t frame = 0;
  while (ring.samples().size() > 2000) {
    cb(out.data(), out.size());
    ++buffers;
    for (std::size_t i = 0; i < 441; ++i, ++frame) {
      const double t = frame / 44100.0;
      const double want = std::sin(2.0 * std::numbers::pi * 1000.0 * t) * 0.5;
      max_error = std::max(max_error, std::abs(out[i * 2] / 32768.0 - want));
    }
  }
  // One second at 48 kHz lasts about a second at 44.1 kHz: ~100 buffers of 10 ms.
  EXPECT_NEAR(static_cast<double>(buffers), 100.0, 2.0);
  EXPECT_LT(max_error, 0.01);
}

TEST(InputCallback, FormatsRatesAndChannels) {
  struct Case {
    SampleFormat format;
    std::uint32_t rate;
    unsigned channels;
  };
  const Case cases[] = {
      {SampleFormat::F32, 48000, 2}, {SampleFormat::I16, 44100, 1}, {SampleFormat::I32, 96000, 4},
      {SampleFormat::U16, 16000, 2}, {SampleFormat::I16, 22050, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sample_format_name(c.format)) + " " + std::to_string(c.rate) + " x" +
                 std::to_string(c.channels));
    TestRing ring;
    auto cb = make_input_callback({c.rate, static_cast<std::uint16_t>(c.channels), c.format}, ring.ref());
    ASSERT_TRUE(cb);
    // One second of device input in 10 ms buffers: left is a 0.5 constant, right -0.25
    // (a mono device carries left on both sides), other channels are loud noise.
    const std::size_t frames = c.rate / 100;
    auto fill = [&](auto* tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      std::vector<T> buf(frames * c.channels);
      for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned ch = 0; ch < c.channels; ++ch) {
          buf[f * c.channels + ch] = float_to_sample<T>(ch == 0 ? 0.5f : ch == 1 ? -0.25f : 0.9f);
        }
      }
      for (int i = 0; i < 100; ++i) cb(buf.data(), buf.size());
    };
    switch (c.format) {
      case SampleFormat::I16: fill(static_cast<std::int16_t*>(nullptr)); break;
      case SampleFormat::I32: fill(static_cast<std::int32_t*>(nullptr)); break;
      case SampleFormat::U16: fill(static_cast<std::uint16_t*>(nullptr)); break;
      default: fill(static_cast<float*>(nullptr)); break;
    }
    const auto& s = ring.samples();
    // About 48000 stereo frames per second of input, whatever the device's rate.
    const double expected = 100.0 * frames * 48000.0 / c.rate * 2.0;
    EXPECT_NEAR(static_cast<double>(s.size()), expected, 8.0);
    const float right = c.channels == 1 ? 0.5f : -0.25f;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      ASSERT_NEAR(s[i], 0.5f, 1e-4) << i;
      ASSERT_NEAR(s[i + 1], right, 1e-4) << i;
    }
  }
}

TEST(InputCallback, OnlyAcceptedFormatsGetACallback) {
  TestRing ring;
  for (SampleFormat f : {SampleFormat::I8, SampleFormat::I24, SampleFormat::F64, SampleFormat::U8,
                         SampleFormat::DsdU16}) {
    EXPECT_FALSE(make_input_callback({48000, 2, f}, ring.ref())) << sample_format_name(f);
    EXPECT_FALSE(make_output_callback({48000, 2, f}, ring.ref())) << sample_format_name(f);
  }
}

TEST(BurstMeter, TellsLotsFromASteadyTrickle) {
  constexpr std::int64_t kMs = 1'000'000;
  struct Case {
    const char* what;
    std::int64_t every_ms;   // a delivery this often
    std::size_t samples;     // of this many engine samples
    std::int64_t for_ms;     // for this long
    std::size_t at_least, at_most;
  };
  const Case cases[] = {
      {"10 ms pieces", 10, 960, 600'000, 0, 3000},
      // A clock 0.5 % fast never adds up to a lot, even over ten minutes.
      {"10 ms pieces from a fast clock", 10, 965, 600'000, 0, 3000},
      {"2 s lots", 2000, 192'000, 20'000, 190'000, 192'000},
      {"300 ms lots", 300, 28'800, 3'000, 28'000, 28'800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BurstMeter meter;
    std::size_t largest = 0;
    for (std::int64_t t = 0; t < c.for_ms; t += c.every_ms) largest = meter.add(c.samples, t * kMs);
    EXPECT_GE(largest, c.at_least);
    EXPECT_LE(largest, c.at_most);
    EXPECT_EQ(largest % 2, 0u);
  }
  // A lot that came once (the machine held the sound thread up) fades once the
  // device trickles again.
  BurstMeter meter;
  EXPECT_EQ(meter.add(48'000, 0), 48'000u);
  std::size_t largest = 0;
  for (std::int64_t t = 10; t <= 60'000; t += 10) largest = meter.add(960, t * kMs);
  EXPECT_LT(largest, kRingKeepSamples);
}

// A source that hands over its sound in lots (a sound server's fixed-latency
// source hands over two seconds at once; any source does while the machine
// holds its thread up), read by the real callback and mixed by the real mixer
// on a test clock: every block of the stream bus carries the tone.
TEST(InputCallback, ASourceThatDeliversInLotsIsHeardInEveryBlock) {
  for (const std::int64_t lot_ms : {10, 300, 2000}) {
    SCOPED_TRACE(std::to_string(lot_ms) + " ms lots");
    ManualClock clock;
    install_test_clock(&clock);
    auto engine = AudioEngine::create(std::make_shared<FfmpegLocation>());
    AudioSinkEnds ends = make_audio_sink(1);
    ends.sink.running->store(true);
    engine->add_audio_sink(ends.sink);
    auto cb = make_input_callback({44100, 1, SampleFormat::F32}, engine->mic_ring);
    Mixer mixer(0);
    std::vector<float> lot(static_cast<std::size_t>(44100 * lot_ms / 1000));
    std::uint64_t frame = 0;
    std::size_t blocks = 0, heard = 0;
    for (std::int64_t t_ms = 0; t_ms <= 8000; ++t_ms) {
      clock.set_seconds(static_cast<double>(t_ms) / 1000.0);
      if (t_ms % lot_ms == 0) {
        for (float& v : lot) v = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * frame++ / 44100.0));
        // The server splits a lot into pieces of at most 64 KiB.
        for (std::size_t at = 0; at < lot.size(); at += 16'000) cb(lot.data() + at, std::min<std::size_t>(16'000, lot.size() - at));
      }
      mixer.wake(*engine, t_ms * 1'000'000);
      SoundBlock block;
      while (ends.blocks.try_recv(block) == RecvStatus::Received) {
        double sum = 0.0;
        for (float v : *block) sum += double{v} * v;
        ++blocks;
        if (std::sqrt(sum / static_cast<double>(block->size())) > 0.01) ++heard;
      }
    }
    install_test_clock(nullptr);
    EXPECT_EQ(blocks, 800u);
    EXPECT_EQ(heard, blocks);
  }
}

}  // namespace
}  // namespace vesperine
