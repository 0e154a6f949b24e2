// The "audio-devices" thread and the device-list job on pretend devices.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/device_callbacks.h"
#include "audio/devices.h"
#include "platform/audio_backend_fake.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

using namespace std::chrono_literals;
using D = AudioDirection;

using test::eventually;

// A stereo 48 kHz float device unless told otherwise. Tests set the error fields on the result to
// make one step of opening fail. A plain FakeDeviceSetup{}, made without this helper, stands for a
// device whose name cannot be read.
FakeDeviceSetup device(std::string name, StreamConfig config = {48000, 2, SampleFormat::F32}) {
  FakeDeviceSetup setup;
  setup.name = std::move(name);
  setup.config = config;
  return setup;
}

// Runs the device thread over a fake layer. finish() closes the command
// channel and joins, so every command sent before it has been applied.
class DeviceThreadTest : public ::testing::Test {
 protected:
  // The device thread reads these members through the captured this, so they may be replaced only
  // while no thread runs, as the table test does between its cases.
  std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
  SharedSampleRing mic_ring = std::make_shared<SampleRing>();
  SharedSampleRing speaker_ring = std::make_shared<SampleRing>();
  SharedStatusText mic_status = std::make_shared<StatusText>("Microphone off");
  SharedStatusText speaker_status = std::make_shared<StatusText>("Speakers not started");
  // Optional so that finish() can destroy the sender while the fixture lives on. Destroying it is
  // what closes the channel.
  std::optional<Sender<DeviceCommand>> sender;
  std::thread thread;

  // Must not be called again before finish(): assigning to a std::thread that is still joinable
  // ends the program. The lambda is mutable because it moves the receiver on into
  // run_audio_devices.
  void start() {
    auto [s, r] = make_unbounded_channel<DeviceCommand>();
    sender = std::move(s);
    thread = std::thread([this, r = std::move(r)]() mutable {
      run_audio_devices(backend, std::move(r), mic_ring, speaker_ring, mic_status, speaker_status);
    });
  }
  // A failed ASSERT here returns from send() only, so the calling test carries on with the failure
  // recorded.
  void send(DeviceCommand c) { ASSERT_EQ(sender->try_send(std::move(c)), SendStatus::Sent); }
  // The sender has to go before the join, or the join would wait for a thread that is itself
  // waiting for more commands. A second call does nothing, so tests may call this themselves and
  // still have TearDown call it.
  void finish() {
    sender.reset();
    if (thread.joinable()) thread.join();
  }
  // Runs the commands to completion; the streams they leave are dropped at the end.
  void run(std::vector<DeviceCommand> commands) {
    start();
    for (auto& c : commands) send(std::move(c));
    finish();
  }
  // Polls, because the device thread writes the status in its own time. After finish() the status
  // is final and can be compared directly.
  bool status_is(const SharedStatusText& s, const std::string& text) {
    return eventually([&] { return s->get() == text; }, 10s, 2ms);
  }
  // Runs even when an ASSERT left the test early, so the thread is joined before the fixture is
  // destroyed. Destroying a joinable std::thread would end the program.
  void TearDown() override { finish(); }
};

// Each case gets its own fake layer, sends one command, lets the thread end and then compares both
// statuses. The status of the direction that was not asked for must still hold its starting text.
TEST_F(DeviceThreadTest, CommandsFindTheDeviceAndWriteOneStatus) {
  struct Case {
    const char* what;
    std::vector<std::pair<D, FakeDeviceSetup>> devices;  // the first of each direction is the default
    DeviceCommand command;
    const char* mic;
    const char* speakers;
    // An empty list means the events are not compared, not that there must be none.
    std::vector<std::string> events;
  };
  // Without a name the status falls back to a general word: "Microphone" for an input, "Speakers"
  // for an output.
  FakeDeviceSetup nameless;
  FakeDeviceSetup f64 = device("Hi-Fi", {48000, 2, SampleFormat::F64});
  FakeDeviceSetup i24 = device("Studio", {96000, 2, SampleFormat::I24});
  FakeDeviceSetup no_config = device("Broken");
  no_config.config_error = "The device is in use";
  FakeDeviceSetup no_build = device("Busy");
  no_build.build_error = "Device busy";
  // Here building succeeds and only the start fails, so the stream exists for a moment: the
  // expected events are a build and a drop with no play between them.
  FakeDeviceSetup no_play = device("Stuck");
  no_play.play_error = "Could not start";
  // Built-in comes first and so is the default. "Listening: USB Mic" therefore proves a match by
  // name, while "Listening: Built-in" shows the fallback, which "usb mic" and "USB Mic " get
  // because names are compared exactly.
  const std::vector<std::pair<D, FakeDeviceSetup>> two_mics = {{D::Input, device("Built-in")},
                                                              {D::Input, device("USB Mic")}};
  const Case cases[] = {
      {"empty name: default", two_mics, SetMicrophone{""}, "Listening: Built-in", "Speakers not started",
       {"build input Built-in", "play input Built-in", "drop input Built-in"}},
      {"exact name", two_mics, SetMicrophone{"USB Mic"}, "Listening: USB Mic", "Speakers not started",
       {"build input USB Mic", "play input USB Mic", "drop input USB Mic"}},
      {"case differs", two_mics, SetMicrophone{"usb mic"}, "Listening: Built-in", "Speakers not started", {}},
      {"trailing space", two_mics, SetMicrophone{"USB Mic "}, "Listening: Built-in", "Speakers not started", {}},
      {"no input device", {{D::Output, device("Room")}}, SetMicrophone{""},
       "Microphone problem: No microphone found", "Speakers not started", {}},
      {"absent speaker name", {{D::Output, device("Room")}}, SetSpeakers{std::nullopt}, "Microphone off",
       "Room sound: Room", {}},
      {"empty speaker name", {{D::Output, device("Room")}}, SetSpeakers{""}, "Microphone off", "Room sound: Room",
       {}},
      {"no output device", {{D::Input, device("Mic")}}, SetSpeakers{"Room"}, "Microphone off",
       "Speaker problem: No speakers found", {}},
      {"nameless devices", {{D::Input, nameless}, {D::Output, nameless}}, SetSpeakers{""}, "Microphone off",
       "Room sound: Speakers", {}},
      {"nameless mic", {{D::Input, nameless}}, SetMicrophone{""}, "Listening: Microphone", "Speakers not started",
       {}},
      {"64-bit float speakers", {{D::Output, f64}}, SetSpeakers{std::nullopt}, "Microphone off",
       "Speaker problem: Unsupported speaker format F64", {}},
      {"24-bit microphone", {{D::Input, i24}}, SetMicrophone{""}, "Microphone problem: Unsupported microphone format I24",
       "Speakers not started", {}},
      {"configuration unreadable", {{D::Input, no_config}}, SetMicrophone{"Broken"},
       "Microphone problem: The device is in use", "Speakers not started", {}},
      {"stream cannot be built", {{D::Output, no_build}}, SetSpeakers{"Busy"}, "Microphone off",
       "Speaker problem: Device busy", {}},
      {"stream cannot start", {{D::Output, no_play}}, SetSpeakers{"Stuck"}, "Microphone off",
       "Speaker problem: Could not start", {"build output Stuck", "drop output Stuck"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh layer also starts with an empty event list, so a case sees only its own builds and
    // drops. The last case's thread has already been joined by run().
    backend = std::make_shared<FakeAudioBackend>();
    mic_status->set("Microphone off");
    speaker_status->set("Speakers not started");
    // Index 0 is input, 1 is output. With two_mics, Built-in finds its flag false and becomes the
    // default; USB Mic then finds it true and is only added.
    bool has_default[2] = {false, false};
    for (const auto& [dir, setup] : c.devices) {
      const int id = backend->add_device(dir, setup);
      bool& seen = has_default[dir == D::Input ? 0 : 1];
      if (!seen) backend->set_default(dir, id);
      seen = true;
    }
    // run() returns after the thread has ended, so the final drop is already among the events and
    // no polling is needed below.
    run({c.command});
    EXPECT_EQ(mic_status->get(), c.mic);
    EXPECT_EQ(speaker_status->get(), c.speakers);
    if (!c.events.empty()) {
      EXPECT_EQ(backend->events(), c.events);
    }
    // Holds for the failing cases too: a stream that was built but could not start must not be
    // left behind.
    EXPECT_TRUE(backend->streams().empty());
  }
}

// The nameless device would be shown as "Microphone", but that word is only for display. Asking
// for it by that word must lead to the default device, not to the nameless one.
TEST_F(DeviceThreadTest, DeviceWhoseNameCannotBeReadNeverMatches) {
  FakeDeviceSetup nameless;
  backend->set_default(D::Input, backend->add_device(D::Input, device("Default")));
  backend->add_device(D::Input, nameless);
  run({SetMicrophone{"Microphone"}});
  EXPECT_EQ(mic_status->get(), "Listening: Default");
}

TEST_F(DeviceThreadTest, MicrophoneSwitchEmptiesItsRingSpeakerSwitchKeepsItsRing) {
  backend->set_default(D::Input, backend->add_device(D::Input, device("Mic")));
  backend->set_default(D::Output, backend->add_device(D::Output, device("Room")));
  start();
  send(SetSpeakers{std::nullopt});
  // Waits for the first opening, so that the samples put in below are in the ring when the
  // speakers are switched, not before they were ever opened.
  ASSERT_TRUE(status_is(speaker_status, "Room sound: Room"));
  {
    std::lock_guard lock(mic_ring->mutex);
    mic_ring->samples.assign(100, 0.5f);
  }
  {
    std::lock_guard lock(speaker_ring->mutex);
    speaker_ring->samples.assign(100, 0.25f);
  }
  // The same device twice still counts as a switch: the old stream is dropped and a new one built.
  send(SetMicrophone{"Mic"});
  send(SetMicrophone{"Mic"});
  send(SetSpeakers{"Room"});
  finish();
  // Read without the lock, which is fine here because finish() has joined the device thread.
  EXPECT_TRUE(mic_ring->samples.empty());
  EXPECT_EQ(speaker_ring->samples.size(), 100u);
  EXPECT_EQ(mic_status->get(), "Listening: Mic");
  // The order shows that a switch drops the old stream before it builds the new one, so the two
  // never hold the device at the same time.
  const std::vector<std::string> expected = {
      "build output Room", "play output Room",
      "build input Mic",   "play input Mic",  "drop input Mic",
      "build input Mic",   "play input Mic",  "drop output Room",
      "build output Room", "play output Room",
      // Closing the channel: speakers first, then the microphone.
      "drop output Room",  "drop input Mic"};
  EXPECT_EQ(backend->events(), expected);
}

// Both devices differ from the rings' 48 kHz stereo float in rate, channels or sample format, so
// the conversion is tested in both directions.
TEST_F(DeviceThreadTest, OpenStreamsCarrySoundBetweenDevicesAndRings) {
  backend->set_default(D::Input, backend->add_device(D::Input, device("Mic", {44100, 1, SampleFormat::I16})));
  backend->set_default(D::Output, backend->add_device(D::Output, device("Room", {48000, 6, SampleFormat::U16})));
  start();
  send(SetSpeakers{std::nullopt});
  send(SetMicrophone{""});
  // Both streams must be open before stream_of() is asked for them below.
  ASSERT_TRUE(status_is(mic_status, "Listening: Mic"));
  ASSERT_TRUE(status_is(speaker_status, "Room sound: Room"));

  FakeAudioStream* mic = backend->stream_of(D::Input);
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->config().sample_rate, 44100u);  // opened in the device's own format
  // 441 frames at 44100 Hz last 10 ms, which is 480 frames at 48 kHz, or 960 samples in stereo.
  // The tolerance of 4 samples leaves two stereo frames for the resampler's edges.
  mic->run_buffer(441, {0.5f});
  {
    std::lock_guard lock(mic_ring->mutex);
    EXPECT_NEAR(static_cast<double>(mic_ring->samples.size()), 960.0, 4.0);
    for (float s : mic_ring->samples) ASSERT_NEAR(s, 0.5f, 1e-4);
  }

  {
    std::lock_guard lock(speaker_ring->mutex);
    // 20 stereo frames with different left and right values, so swapped channels would show. That
    // is more than the 4 frames played below.
    for (int i = 0; i < 20; ++i) speaker_ring->samples.insert(speaker_ring->samples.end(), {0.5f, -0.5f});
  }
  FakeAudioStream* room = backend->stream_of(D::Output);
  ASSERT_TRUE(room);
  // 4 frames of 6 channels make 24 samples. Indexes 0 and 1 are left and right of the first frame,
  // 2 is a further channel that stays silent, and 6 is left of the second frame.
  auto out = room->run_buffer(4);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_NEAR(out[0], 0.5f, 1e-4);
  EXPECT_NEAR(out[1], -0.5f, 1e-4);
  EXPECT_NEAR(out[2], 0.0f, 1e-4);
  EXPECT_NEAR(out[6], 0.5f, 1e-4);
}

// A USB microphone pulled out mid-service: the status says so, and the same
// device is opened again when it is plugged back in, not some other one.
TEST_F(DeviceThreadTest, LostNamedDeviceIsReopenedWhenItReturns) {
  // A working default is present all along, so falling back to it while the USB microphone is away
  // would be possible, and the last check would catch it.
  backend->set_default(D::Input, backend->add_device(D::Input, device("Built-in")));
  int usb = backend->add_device(D::Input, device("USB Mic"));
  start();
  send(SetMicrophone{"USB Mic"});
  ASSERT_TRUE(status_is(mic_status, "Listening: USB Mic"));

  backend->remove_device(usb);
  ASSERT_TRUE(status_is(mic_status, "Microphone problem: USB Mic was lost; waiting for it to return"));
  // By the time the status reports the loss, the dead stream has already been dropped.
  EXPECT_EQ(backend->stream_of(D::Input), nullptr);

  usb = backend->add_device(D::Input, device("USB Mic"));
  ASSERT_TRUE(status_is(mic_status, "Listening: USB Mic"));
  FakeAudioStream* s = backend->stream_of(D::Input);
  ASSERT_TRUE(s);
  // The new stream belongs to the device added the second time, not to the one that was removed.
  EXPECT_EQ(s->device_id(), usb);
  finish();
  const auto events = backend->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "build input Built-in"), 0);
}

TEST_F(DeviceThreadTest, LostDefaultDeviceMovesToTheNewDefault) {
  const int first = backend->add_device(D::Output, device("Headphones"));
  backend->set_default(D::Output, first);
  // Present but not yet the default. After the removal the thread therefore waits, though another
  // output exists, until the default is set to this one.
  const int second = backend->add_device(D::Output, device("Monitor speakers"));
  start();
  send(SetSpeakers{std::nullopt});
  ASSERT_TRUE(status_is(speaker_status, "Room sound: Headphones"));
  {
    std::lock_guard lock(speaker_ring->mutex);
    speaker_ring->samples.assign(50, 0.1f);
  }
  backend->remove_device(first);  // no default for a moment
  ASSERT_TRUE(status_is(speaker_status, "Speaker problem: Headphones was lost; waiting for it to return"));
  backend->set_default(D::Output, second);
  ASSERT_TRUE(status_is(speaker_status, "Room sound: Monitor speakers"));
  // Room sound already queued still plays on the new device.
  std::lock_guard lock(speaker_ring->mutex);
  EXPECT_EQ(speaker_ring->samples.size(), 50u);
}

// Unlike the lost-device tests, the device stays in the list here and only its stream fails.
TEST_F(DeviceThreadTest, FaultWhileRunningReopensTheSameDevice) {
  backend->set_default(D::Input, backend->add_device(D::Input, device("Mic")));
  start();
  send(SetMicrophone{""});
  ASSERT_TRUE(status_is(mic_status, "Listening: Mic"));
  FakeAudioStream* running = backend->stream_of(D::Input);
  ASSERT_TRUE(running);
  // A fault after start is reported once and the same device reopened.
  running->fail("glitch");
  // The status already read "Listening: Mic" before the fault, so it cannot show the reopening.
  // Five events can: build, play, drop, build, play.
  ASSERT_TRUE(eventually([&] { return backend->events().size() >= 5; }, 10s, 2ms));
  EXPECT_TRUE(status_is(mic_status, "Listening: Mic"));
  finish();
  const std::vector<std::string> expected = {"build input Mic", "play input Mic", "drop input Mic",
                                             "build input Mic", "play input Mic", "drop input Mic"};
  // The sixth event is the drop when finish() closes the channel. A fault handled twice would add
  // another build and play.
  EXPECT_EQ(backend->events(), expected);
}

// The devices are added with the directions mixed and Mic B before Mic A, so the lists must be
// split by direction and keep the order of adding, not the alphabet's.
TEST(DeviceLists, RefreshSendsInputsThenOutputsInOrder) {
  FakeAudioBackend backend;
  backend.add_device(D::Output, device("Speakers"));
  backend.add_device(D::Input, device("Mic B"));
  backend.add_device(D::Input, FakeDeviceSetup{});  // unreadable name: left out
  backend.add_device(D::Input, device("Mic A"));
  backend.add_device(D::Output, device("HDMI"));
  auto [sender, receiver] = make_unbounded_channel<AudioDeviceLists>();
  refresh_audio_devices(backend, std::move(sender));
  auto got = receiver.recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->inputs, (std::vector<std::string>{"Mic B", "Mic A"}));
  EXPECT_EQ(got->outputs, (std::vector<std::string>{"Speakers", "HDMI"}));
  // An empty result means that the channel is closed, so exactly one message was sent.
  EXPECT_FALSE(receiver.recv());  // the job dropped its sender

  // Enumeration failing, or no devices at all: two empty lists.
  backend.set_enumeration_error(D::Input, "The service is not running");
  backend.set_enumeration_error(D::Output, "The service is not running");
  auto [s2, r2] = make_unbounded_channel<AudioDeviceLists>();
  refresh_audio_devices(backend, std::move(s2));
  got = r2.recv();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->inputs.empty());
  EXPECT_TRUE(got->outputs.empty());

  // A receiver that is gone: the lists are dropped quietly.
  auto [s3, r3] = make_unbounded_channel<AudioDeviceLists>();
  { auto gone = std::move(r3); }
  refresh_audio_devices(backend, std::move(s3));
}

// The steps build on each other: no devices at all, then devices without a default, then a
// default, then a failing enumeration. Without a default an unknown name gives null.
TEST(DeviceLists, FindFallsBackToTheDefault) {
  FakeAudioBackend backend;
  EXPECT_EQ(find_audio_device(backend, D::Output, "Room"), nullptr);
  backend.add_device(D::Output, device("Room"));
  const int tv = backend.add_device(D::Output, device("TV"));
  EXPECT_EQ(find_audio_device(backend, D::Output, "Room")->name(), "Room");
  EXPECT_EQ(find_audio_device(backend, D::Output, "Nowhere"), nullptr);
  backend.set_default(D::Output, tv);
  EXPECT_EQ(find_audio_device(backend, D::Output, "Nowhere")->name(), "TV");
  EXPECT_EQ(find_audio_device(backend, D::Output, std::nullopt)->name(), "TV");
  EXPECT_EQ(find_audio_device(backend, D::Output, "")->name(), "TV");
  backend.set_enumeration_error(D::Output, "broken");
  // Room still exists, but its name cannot be looked up while enumeration fails, so the default is
  // returned instead.
  EXPECT_EQ(find_audio_device(backend, D::Output, "Room")->name(), "TV");
}

TEST(FakeBackend, RealtimeStreamsCallBackOnTheirOwnThread) {
  FakeAudioBackend backend(/*realtime=*/true);
  backend.set_default(D::Input, backend.add_device(D::Input, device("Mic", {16000, 1, SampleFormat::I32})));
  auto ring = std::make_shared<SampleRing>();
  auto dev = backend.default_device(D::Input);
  // The same configuration goes to the stream and to the callback, so the callback reads the
  // buffers in the format in which the stream delivers them.
  const StreamConfig c = dev->default_input_config().value();
  auto stream = backend.build_input_stream(*dev, c, make_input_callback(c, ring), {});
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(stream.value()->play().ok);
  // The ring is filled from the stream's thread, so each look takes the lock. 9600 samples are
  // 4800 stereo frames, 100 ms at 48 kHz, for which the 16 kHz device delivers about 1600 frames.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(ring->mutex);
    return ring->samples.size() >= 9600;
  }, 10s, 2ms));
}

}  // namespace
}  // namespace vesperine
