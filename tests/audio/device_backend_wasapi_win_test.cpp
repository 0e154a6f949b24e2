// The WASAPI device layer and the "audio-devices" thread on it, against real
// sound devices: run by scripts/wine-run-pulse, which gives the program a
// private PulseAudio server that wine's sound driver serves as the system's
// endpoints: outputs "Room speakers" (the default, kept running) and "Empore
// Süd", input "Lectern" (the default), and each output's "Monitor of ...",
// through which the test hears what an output plays. Wine adds one endpoint
// per direction, "PulseAudio", that follows the server's default device, and
// makes it the system's default.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/devices.h"
#include "platform/audio_backend.h"
#include "platform/sample_convert.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAre;
using test::eventually;
using D = AudioDirection;

constexpr const char* kRoom = "Room speakers";
constexpr const char* kRoomMonitor = "Monitor of Room speakers";
constexpr const char* kBalcony = "Empore S\xc3\xbc" "d";
constexpr const char* kDefault = "PulseAudio";

std::vector<std::string> names(AudioBackend& backend, D d) {
  std::vector<std::string> out;
  auto list = backend.devices(d);
  EXPECT_TRUE(list.ok()) << list.error();
  if (!list.ok()) return out;
  for (const auto& dev : list.value()) out.push_back(dev->name().value_or("?"));
  return out;
}

AudioDeviceRef named(AudioBackend& backend, D d, const std::string& name) {
  auto list = backend.devices(d);
  if (!list.ok()) return nullptr;
  for (const auto& dev : list.value()) {
    if (dev->name() == name) return dev;
  }
  return nullptr;
}

// One interleaved sample of the stream's format, read or written as a float.
float read_sample(SampleFormat f, const void* data, std::size_t i) {
  switch (f) {
    case SampleFormat::I16: return sample_to_float(static_cast<const std::int16_t*>(data)[i]);
    case SampleFormat::U16: return sample_to_float(static_cast<const std::uint16_t*>(data)[i]);
    case SampleFormat::I32: return sample_to_float(static_cast<const std::int32_t*>(data)[i]);
    default: return static_cast<const float*>(data)[i];
  }
}
void write_sample(SampleFormat f, void* data, std::size_t i, float v) {
  switch (f) {
    case SampleFormat::I16: static_cast<std::int16_t*>(data)[i] = float_to_sample<std::int16_t>(v); break;
    case SampleFormat::U16: static_cast<std::uint16_t*>(data)[i] = float_to_sample<std::uint16_t>(v); break;
    case SampleFormat::I32: static_cast<std::int32_t*>(data)[i] = float_to_sample<std::int32_t>(v); break;
    default: static_cast<float*>(data)[i] = v; break;
  }
}

bool opens(SampleFormat f) {
  return f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

TEST(WasapiBackend, ListsTheServersDevicesWithTheirDefaults) {
  auto backend = make_default_audio_backend();
  EXPECT_THAT(names(*backend, D::Output), UnorderedElementsAre(kDefault, kRoom, kBalcony));
  EXPECT_THAT(names(*backend, D::Input),
              UnorderedElementsAre(kDefault, "Lectern", kRoomMonitor, std::string("Monitor of ") + kBalcony));

  auto room = backend->default_device(D::Output);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->name(), kDefault);
  auto config = room->default_output_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(opens(config.value().format)) << sample_format_name(config.value().format);
  EXPECT_GT(config.value().channels, 0);
  EXPECT_GT(config.value().sample_rate, 0u);
  EXPECT_FALSE(room->default_input_config().ok());

  auto lectern = backend->default_device(D::Input);
  ASSERT_TRUE(lectern);
  EXPECT_EQ(lectern->name(), kDefault);
  EXPECT_TRUE(lectern->default_input_config().ok());
  EXPECT_FALSE(lectern->default_output_config().ok());

  // A device of one direction cannot be built as the other.
  EXPECT_FALSE(backend->build_input_stream(*room, config.value(), [](const void*, std::size_t) {}, {}).ok());
}

// Plays a tone into the room speakers and captures their monitor: both stream
// directions, each on its own thread, in the device's own default format.
TEST(WasapiBackend, ToneOnTheRoomSpeakersIsCapturedFromTheirMonitor) {
  auto backend = make_default_audio_backend();
  auto room = named(*backend, D::Output, kRoom);
  auto monitor = named(*backend, D::Input, kRoomMonitor);
  ASSERT_TRUE(room && monitor);
  const auto out_config = room->default_output_config();
  const auto in_config = monitor->default_input_config();
  ASSERT_TRUE(out_config.ok()) << out_config.error();
  ASSERT_TRUE(in_config.ok()) << in_config.error();
  const StreamConfig out = out_config.value();
  const StreamConfig in = in_config.value();
  ASSERT_TRUE(opens(out.format) && opens(in.format))
      << sample_format_name(out.format) << ", " << sample_format_name(in.format);

  std::atomic<bool> failed{false};
  auto on_error = [&](const std::string&) { failed = true; };
  std::uint64_t frame = 0;  // output thread only
  std::atomic<std::thread::id> output_thread;
  auto speaker = backend->build_output_stream(
      *room, out,
      [&](void* data, std::size_t n) {
        output_thread = std::this_thread::get_id();
        for (std::size_t i = 0; i + out.channels <= n; i += out.channels, ++frame) {
          const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * frame / out.sample_rate));
          for (std::size_t c = 0; c < out.channels; ++c) write_sample(out.format, data, i + c, v);
        }
      },
      on_error);
  ASSERT_TRUE(speaker.ok()) << speaker.error();

  std::mutex m;
  std::size_t heard_frames = 0;  // guarded by m
  float peak = 0;                // guarded by m
  auto capture = backend->build_input_stream(
      *monitor, in,
      [&](const void* data, std::size_t n) {
        std::lock_guard lock(m);
        heard_frames += n / in.channels;
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(read_sample(in.format, data, i)));
      },
      on_error);
  ASSERT_TRUE(capture.ok()) << capture.error();

  ASSERT_TRUE(capture.value()->play().ok);
  ASSERT_TRUE(speaker.value()->play().ok);
  // What was played arrives: a tone near half of full scale, over at least a second of capture.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return peak > 0.3f && heard_frames >= in.sample_rate;
  }, 60s));
  EXPECT_NE(output_thread.load(), std::this_thread::get_id());
  EXPECT_FALSE(failed.load());

  // Dropped streams call back no more.
  speaker.value().reset();
  capture.value().reset();
  std::size_t after;
  {
    std::lock_guard lock(m);
    after = heard_frames;
  }
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(m);
  EXPECT_EQ(heard_frames, after);
}

// The engine's device thread on the real layer: statuses and fallbacks, and the
// room bus going out through the speakers and back in as the "microphone".
class DeviceThreadOnWasapi : public ::testing::Test {
 protected:
  SharedSampleRing mic_ring = std::make_shared<SampleRing>();
  SharedSampleRing speaker_ring = std::make_shared<SampleRing>();
  SharedStatusText mic_status = std::make_shared<StatusText>("Microphone off");
  SharedStatusText speaker_status = std::make_shared<StatusText>("Speakers not started");
  std::optional<Sender<DeviceCommand>> sender;
  std::thread thread;

  void SetUp() override {
    auto [s, r] = make_unbounded_channel<DeviceCommand>();
    sender = std::move(s);
    thread = std::thread([this, r = std::move(r)]() mutable {
      run_audio_devices(make_default_audio_backend(), std::move(r), mic_ring, speaker_ring, mic_status,
                        speaker_status);
    });
  }
  void TearDown() override {
    sender.reset();
    if (thread.joinable()) thread.join();
  }
  void send(DeviceCommand c) { ASSERT_EQ(sender->try_send(std::move(c)), SendStatus::Sent); }
  static bool becomes(const SharedStatusText& s, const std::string& text) {
    const bool ok = eventually([&] { return s->get() == text; }, 60s);
    if (!ok) ADD_FAILURE() << "status is \"" << s->get() << "\", expected \"" << text << "\"";
    return ok;
  }
};

TEST_F(DeviceThreadOnWasapi, NamesOpenTheirDevicesAndUnknownNamesTheDefaults) {
  send(SetSpeakers{std::nullopt});
  ASSERT_TRUE(becomes(speaker_status, std::string("Room sound: ") + kDefault));
  send(SetSpeakers{kBalcony});
  ASSERT_TRUE(becomes(speaker_status, std::string("Room sound: ") + kBalcony));
  send(SetSpeakers{"empore s\xc3\xbc" "d"});  // letter case matters
  ASSERT_TRUE(becomes(speaker_status, std::string("Room sound: ") + kDefault));

  send(SetMicrophone{"Lectern"});
  ASSERT_TRUE(becomes(mic_status, "Listening: Lectern"));
  send(SetMicrophone{kRoomMonitor});
  ASSERT_TRUE(becomes(mic_status, std::string("Listening: ") + kRoomMonitor));
  send(SetMicrophone{"Nowhere"});
  ASSERT_TRUE(becomes(mic_status, std::string("Listening: ") + kDefault));

  // The device-list job names the same devices.
  auto [list_sender, receiver] = make_unbounded_channel<AudioDeviceLists>();
  std::thread([s = std::move(list_sender)]() mutable { refresh_audio_devices(std::move(s)); }).detach();
  auto lists = receiver.recv();
  ASSERT_TRUE(lists);
  EXPECT_THAT(lists->outputs, UnorderedElementsAre(kDefault, kRoom, kBalcony));
  EXPECT_THAT(lists->inputs,
              UnorderedElementsAre(kDefault, "Lectern", kRoomMonitor, std::string("Monitor of ") + kBalcony));
}

// The default speakers (the server's default sink, "Room speakers") play the room bus.
TEST_F(DeviceThreadOnWasapi, RoomBusPlaysOnTheSpeakersAndIsHeardOnTheirMonitor) {
  send(SetSpeakers{std::nullopt});
  send(SetMicrophone{kRoomMonitor});
  ASSERT_TRUE(becomes(speaker_status, std::string("Room sound: ") + kDefault));
  ASSERT_TRUE(becomes(mic_status, std::string("Listening: ") + kRoomMonitor));

  // Stands in for the mixer: keeps about 100 ms of a 48 kHz stereo tone in the speaker ring.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::uint64_t frame = 0;
    while (!stop) {
      {
        std::lock_guard lock(speaker_ring->mutex);
        while (speaker_ring->samples.size() < 9600) {
          const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * frame++ / 48000.0));
          speaker_ring->samples.push_back(v);
          speaker_ring->samples.push_back(v);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  // The microphone side resamples to the engine's 48 kHz stereo; the tone comes back.
  float peak = 0;
  std::size_t taken = 0;
  const bool heard = eventually([&] {
    std::lock_guard lock(mic_ring->mutex);
    for (float v : mic_ring->samples) peak = std::max(peak, std::abs(v));
    taken += mic_ring->samples.size();
    mic_ring->samples.clear();
    return peak > 0.3f && taken >= 96000;
  }, 60s);
  stop = true;
  feeder.join();
  EXPECT_TRUE(heard) << "peak " << peak << " over " << taken << " samples";
}

}  // namespace
}  // namespace vesperine
