// The PulseAudio device layer against a private real server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

#include "audio/resample.h"
#include "platform/audio_backend.h"
#include "support/pulse_server.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;

// A failed listing is recorded as a non-fatal test failure and gives an empty vector, so the
// caller's comparison still runs. A device whose name cannot be read shows up as "?" instead of
// being skipped, which keeps the count right.
std::vector<std::string> names(AudioBackend& backend, AudioDirection d) {
  std::vector<std::string> out;
  auto list = backend.devices(d);
  EXPECT_TRUE(list.ok()) << list.error();
  if (!list.ok()) return out;
  for (const auto& dev : list.value()) out.push_back(dev->name().value_or("?"));
  return out;
}

using test::eventually;

class PulseBackendTest : public ::testing::Test {
 protected:
  // Built anew for each test, and before the test body makes its backend, so modules loaded by one
  // test do not show up in another. The fatal check in SetUp keeps the body from running without a
  // server.
  test::PulseServer server;
  void SetUp() override { ASSERT_TRUE(server.running()) << server.error(); }
};

TEST_F(PulseBackendTest, ListsNullSinkAndSineSourceWithTheirFormats) {
  auto backend = make_default_audio_backend();
  EXPECT_EQ(names(*backend, AudioDirection::Output), std::vector<std::string>{"Null Output"});
  // The sink's monitor is not offered as a microphone.
  EXPECT_EQ(names(*backend, AudioDirection::Input), std::vector<std::string>{"Sine source at 440 Hz"});

  auto speaker = backend->default_device(AudioDirection::Output);
  ASSERT_TRUE(speaker);
  EXPECT_EQ(speaker->name(), "Null Output");
  auto out_config = speaker->default_output_config();
  ASSERT_TRUE(out_config.ok()) << out_config.error();
  EXPECT_EQ(out_config.value().format, SampleFormat::I16);
  EXPECT_EQ(out_config.value().channels, 2);
  EXPECT_EQ(out_config.value().sample_rate, 44100u);
  EXPECT_FALSE(speaker->default_input_config().ok());

  auto mic = backend->default_device(AudioDirection::Input);
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->name(), "Sine source at 440 Hz");
  auto in_config = mic->default_input_config();
  ASSERT_TRUE(in_config.ok()) << in_config.error();
  EXPECT_EQ(in_config.value().format, SampleFormat::F32);
  EXPECT_EQ(in_config.value().channels, 1);

  // A 24-bit device is reported as such, for the caller to refuse.
  ASSERT_TRUE(server.load_module({"module-null-sink", "sink_name=deep", "format=s24le",
                                  "sink_properties=device.description=Deep"}));
  // Listed again because the new sink was loaded after the earlier listing. The size check has to
  // be fatal: the lines below index element 1.
  auto list = backend->devices(AudioDirection::Output);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_EQ(list.value()[1]->name(), "Deep");
  EXPECT_EQ(list.value()[1]->default_output_config().value().format, SampleFormat::I24);
}

TEST_F(PulseBackendTest, InputStreamDeliversTheSineAndPlaysOnlyWhenStarted) {
  auto backend = make_default_audio_backend();
  auto mic = backend->default_device(AudioDirection::Input);
  ASSERT_TRUE(mic);
  const StreamConfig config = mic->default_input_config().value();
  // Guards got, which the stream's callback fills while the test reads it. Both are declared
  // before the stream, so they outlive it even when a fatal check returns early.
  std::mutex m;
  std::vector<float> got;
  auto stream = backend->build_input_stream(
      *mic, config,
      [&](const void* data, std::size_t n) {
        std::lock_guard lock(m);
        // The cast relies on the source's default format being F32, and n counts samples, not
        // bytes.
        const auto* f = static_cast<const float*>(data);
        got.insert(got.end(), f, f + n);
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(got.empty()) << "a built stream must not run before it is started";
  }
  ASSERT_TRUE(stream.value()->play().ok);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return got.size() >= 4410;
  }, 10s));
  // Dropped before m is taken: a callback waiting for the lock could otherwise hold up the
  // stream's teardown.
  stream.value().reset();
  std::lock_guard lock(m);
  float peak = 0;
  for (float v : got) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.1f);
}

TEST_F(PulseBackendTest, OutputStreamIsHeardOnTheMonitor) {
  auto backend = make_default_audio_backend();
  auto room = backend->default_device(AudioDirection::Output);
  ASSERT_TRUE(room);
  const StreamConfig config = room->default_output_config().value();
  // Kept outside the callback so the sine's phase runs on from one buffer to the next; restarting
  // at 0 each time would put clicks in the tone.
  std::uint64_t frame = 0;
  auto stream = backend->build_output_stream(
      *room, config,
      [&](void* data, std::size_t n) {
        auto* s = static_cast<std::int16_t*>(data);
        // n counts interleaved samples, so a stereo frame takes two: n = 8 writes 4 frames and
        // advances frame by 4.
        for (std::size_t i = 0; i < n; i += 2, ++frame) {
          const auto v = float_to_sample<std::int16_t>(
              static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * frame / config.sample_rate)));
          s[i] = v;
          s[i + 1] = v;
        }
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(stream.value()->play().ok);
  auto samples = server.record("room.monitor", 48000 / 2);
  ASSERT_FALSE(samples.empty());
  int peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(int(s)));
  // An amplitude of 0.5 peaks near 16384 in 16 bits, so 10000 leaves room for some loss of level
  // yet rules out silence.
  EXPECT_GT(peak, 10000);
}

TEST_F(PulseBackendTest, DeviceThatGoesAwayFailsItsStreamAndIsAnnounced) {
  auto module = server.load_module({"module-null-sink", "sink_name=usb", "sink_properties=device.description=USB"});
  ASSERT_TRUE(module);
  auto backend = make_default_audio_backend();
  std::atomic<int> changes{0};
  backend->set_device_change_callback([&] { ++changes; });
  AudioDeviceRef usb;
  auto outputs = backend->devices(AudioDirection::Output);
  ASSERT_TRUE(outputs.ok());
  // Looked up by name because the server's own null sink is in the list too.
  for (auto& d : outputs.value()) {
    if (d->name() == "USB") usb = d;
  }
  ASSERT_TRUE(usb);
  std::atomic<bool> failed{false};
  auto stream = backend->build_output_stream(
      *usb, usb->default_output_config().value(),
      [](void* data, std::size_t n) { std::fill_n(static_cast<std::int16_t*>(data), n, 0); },
      [&](const std::string&) { failed = true; });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(stream.value()->play().ok);
  // Taken after the stream is playing, so announcements made during setup do not count; only a
  // rise after the unload passes.
  const int before = changes.load();
  ASSERT_TRUE(server.unload_module(*module));
  EXPECT_TRUE(eventually([&] { return failed.load(); }));
  EXPECT_TRUE(eventually([&] { return changes.load() > before; }));
  // The stream can still be dropped safely after its device is gone.
  stream.value().reset();
  EXPECT_EQ(names(*backend, AudioDirection::Output), std::vector<std::string>{"Null Output"});
}

TEST(PulseBackendNoServer, ReportsInsteadOfHanging) {
  test::TempDir dir;
  const char* old = std::getenv("PULSE_SERVER");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  // The socket path lies in a fresh temporary directory where nothing listens, and it is set
  // before the backend is made.
  setenv("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str(), 1);
  auto backend = make_default_audio_backend();
  auto list = backend->devices(AudioDirection::Output);
  EXPECT_FALSE(list.ok());
  EXPECT_FALSE(list.error().empty());
  EXPECT_FALSE(backend->default_device(AudioDirection::Input));
  // The checks above are non-fatal so that this restore is reached even when one fails. A variable
  // that was unset is removed again, not left as an empty string.
  if (old) {
    setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

}  // namespace
}  // namespace vesperine
