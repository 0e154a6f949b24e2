// Pretend sound devices for tests (see audio_backend_fake.h); the same on every platform.
#include "platform/audio_backend_fake.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "platform/sample_convert.h"
#include "platform/thread_name.h"

namespace vesperine {

struct FakeAudioBackend::Device {
  int id = 0;
  AudioDirection direction = AudioDirection::Input;
  FakeDeviceSetup setup;
  bool present = true;  // guarded by the backend's mutex
};

namespace {

const char* direction_word(AudioDirection d) { return d == AudioDirection::Input ? "input" : "output"; }

// A snapshot of a device, with its own copy of the setup taken when it was listed. A caller may
// hold it after the device is removed; build() uses only its id and looks up the current entry
// again.
class FakeDevice final : public AudioDevice {
 public:
  FakeDevice(int id, AudioDirection direction, FakeDeviceSetup setup)
      : id_(id), direction_(direction), setup_(std::move(setup)) {}
  std::optional<std::string> name() const override { return setup_.name; }
  AudioResult<StreamConfig> default_input_config() const override { return config(AudioDirection::Input); }
  AudioResult<StreamConfig> default_output_config() const override { return config(AudioDirection::Output); }
  int id() const { return id_; }

 private:
  // The direction is checked first, so asking an input device for its output configuration fails
  // even when a valid configuration is set.
  AudioResult<StreamConfig> config(AudioDirection asked) const {
    if (asked != direction_) return AudioResult<StreamConfig>::failure("The device does not support this direction");
    if (setup_.config_error) return AudioResult<StreamConfig>::failure(*setup_.config_error);
    return setup_.config;
  }
  int id_;
  AudioDirection direction_;
  FakeDeviceSetup setup_;
};

// Calls f with a null pointer of the C++ type of an accepted format.
template <class F>
bool with_sample_type(SampleFormat format, F&& f) {
  // The pointer only carries a type for the caller's generic lambda to deduce and must not be
  // dereferenced. build() passes an empty function and uses the result as a test of the format.
  switch (format) {
    case SampleFormat::I16: f(static_cast<std::int16_t*>(nullptr)); return true;
    case SampleFormat::I32: f(static_cast<std::int32_t*>(nullptr)); return true;
    case SampleFormat::U16: f(static_cast<std::uint16_t*>(nullptr)); return true;
    case SampleFormat::F32: f(static_cast<float*>(nullptr)); return true;
    default: return false;
  }
}

}  // namespace

// ---- Stream ----

FakeAudioStream::FakeAudioStream(FakeAudioBackend& backend, int device_id, AudioDirection direction,
                                 StreamConfig config, InputDataCallback input,
                                 OutputDataCallback output, StreamErrorCallback error, bool realtime)
    : backend_(backend),
      device_id_(device_id),
      direction_(direction),
      config_(config),
      realtime_(realtime),
      input_(std::move(input)),
      output_(std::move(output)),
      error_(std::move(error)) {}

// The order matters: the thread is joined first, so no callback of its own runs afterwards, and
// then the stream leaves the backend's list. The join can wait for the current 10 ms sleep to end.
// The backend is held by reference and must outlive its streams.
FakeAudioStream::~FakeAudioStream() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  backend_.forget(this);
}

AudioStatus FakeAudioStream::play() {
  // A second call succeeds without another log line or a second thread.
  if (playing_) return AudioStatus::success();
  backend_.log(std::string("play ") + direction_word(direction_) + " " + device_name_);
  playing_ = true;
  // Without realtime no thread is started, and buffers move only when someone calls run_buffer().
  if (realtime_) thread_ = std::thread([this] { pump(); });
  return AudioStatus::success();
}

void FakeAudioStream::pump() {
  name_this_thread(direction_ == AudioDirection::Output ? "audio-out" : "audio-in");
  // 10 ms buffers on the stream's own clock, as a device would call.
  const std::size_t frames = std::max<std::size_t>(1, config_.sample_rate / 100);
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    // The data callback runs inside this call, before the backend's mutex is taken, so it does not
    // hold up other users of the backend.
    auto out = run_buffer(frames);
    if (direction_ == AudioDirection::Output) {
      std::lock_guard lock(backend_.mutex_);
      auto& played = backend_.played_;
      played.insert(played.end(), out.begin(), out.end());
      // Keep the last ten seconds at most.
      const std::size_t cap = 10u * config_.sample_rate * std::max<unsigned>(1, config_.channels);
      // Drops the oldest samples first. At 48000 Hz in stereo the cap is 10 x 48000 x 2 = 960000
      // samples.
      if (played.size() > cap) played.erase(played.begin(), played.end() - static_cast<std::ptrdiff_t>(cap));
    }
    // The deadline advances from the previous deadline and not from the present time, so a late
    // buffer is caught up and the average rate holds.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
}

// Runs one buffer through the data callback in the stream's own sample format. The mutex keeps a
// direct call and the pump thread from entering the callback together. An output stream returns
// what the callback wrote, converted to float; an input stream returns an empty vector. A channel
// count of 0 is treated as 1.
std::vector<float> FakeAudioStream::run_buffer(std::size_t frames, const std::vector<float>& input) {
  std::lock_guard lock(callback_mutex_);
  const std::size_t count = frames * std::max<unsigned>(1, config_.channels);
  std::vector<float> result;
  with_sample_type(config_.format, [&](auto* type_tag) {
    using T = std::remove_pointer_t<decltype(type_tag)>;
    std::vector<T> buffer(count);
    if (direction_ == AudioDirection::Input) {
      const unsigned ch = std::max<unsigned>(1, config_.channels);
      for (std::size_t i = 0; i < count; ++i) {
        float v;
        if (!input.empty()) {
          // Given input is repeated when it is shorter than the buffer: three values fill six
          // samples twice over.
          v = input[i % input.size()];
        } else {
          // Without given input the stream hears a 440 Hz sine at half amplitude. Dividing by the
          // channel count gives all samples of a frame the same time: in stereo, samples 0 and 1
          // both belong to frame 0.
          const double t = static_cast<double>(tone_frame_ + i / ch) / config_.sample_rate;
          v = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        }
        buffer[i] = float_to_sample<T>(v);
      }
      // Carries the position into the next buffer, so the tone continues without a jump in phase.
      tone_frame_ += frames;
      if (input_) input_(buffer.data(), buffer.size());
    } else {
      if (output_) output_(buffer.data(), buffer.size());
      result.reserve(count);
      for (T s : buffer) result.push_back(sample_to_float(s));
    }
  });
  return result;
}

void FakeAudioStream::fail(const std::string& error) {
  if (error_) error_(error);
}

// ---- Backend ----

int FakeAudioBackend::add_device(AudioDirection direction, FakeDeviceSetup setup) {
  int id;
  {
    std::lock_guard lock(mutex_);
    // Ids count upwards and are not given out again after a removal, so an old device handle
    // cannot match a newer device.
    id = next_id_++;
    auto d = std::make_shared<Device>();
    d->id = id;
    d->direction = direction;
    d->setup = std::move(setup);
    devices_.push_back(std::move(d));
  }
  // Sent after the lock is released, so the callback can list the devices again. Adding a device
  // does not make it the default; set_default() does that.
  notify_change();
  return id;
}

void FakeAudioBackend::remove_device(int id) {
  {
    std::lock_guard lock(mutex_);
    for (auto& d : devices_) {
      if (d->id == id) d->present = false;
    }
    std::erase_if(devices_, [&](const auto& d) { return d->id == id; });
    // No other device takes over as default; default_device() finds nothing until set_default()
    // names one.
    if (default_input_ == id) default_input_ = -1;
    if (default_output_ == id) default_output_ = -1;
    // Streams stay registered until dropped; the lock keeps them alive while they hear of it.
    for (FakeAudioStream* s : streams_) {
      // Only playing streams of this device are told. The error callback runs with mutex_ held,
      // and dropping a stream or listing devices takes that same mutex, so a callback should just
      // note the failure and leave such work for later.
      if (s->device_id() == id && s->playing()) s->fail("The device is no longer available");
    }
  }
  notify_change();
}

void FakeAudioBackend::set_default(AudioDirection direction, int id) {
  {
    std::lock_guard lock(mutex_);
    (direction == AudioDirection::Input ? default_input_ : default_output_) = id;
  }
  notify_change();
}

void FakeAudioBackend::set_enumeration_error(AudioDirection direction, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  enumeration_error_[direction == AudioDirection::Input ? 0 : 1] = std::move(error);
}

std::vector<FakeAudioStream*> FakeAudioBackend::streams() {
  std::lock_guard lock(mutex_);
  // The list is a copy, but its pointers are not owned: each is valid until the holder of that
  // stream drops it.
  return streams_;
}

FakeAudioStream* FakeAudioBackend::stream_of(AudioDirection direction) {
  std::lock_guard lock(mutex_);
  // With several streams of one direction, the one built first is returned.
  for (FakeAudioStream* s : streams_) {
    if (s->direction() == direction) return s;
  }
  return nullptr;
}

std::vector<std::string> FakeAudioBackend::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<float> FakeAudioBackend::played() {
  std::lock_guard lock(mutex_);
  return played_;
}

AudioResult<std::vector<AudioDeviceRef>> FakeAudioBackend::devices(AudioDirection direction) {
  std::lock_guard lock(mutex_);
  const auto& err = enumeration_error_[direction == AudioDirection::Input ? 0 : 1];
  // The error answers every listing of this direction until set_enumeration_error() clears it with
  // an empty optional. default_device() does not look at it.
  if (err) return AudioResult<std::vector<AudioDeviceRef>>::failure(*err);
  std::vector<AudioDeviceRef> list;
  for (const auto& d : devices_) {
    // Each listing makes new objects, so two handles to one device differ as pointers.
    if (d->direction == direction) list.push_back(std::make_shared<FakeDevice>(d->id, d->direction, d->setup));
  }
  return list;
}

AudioDeviceRef FakeAudioBackend::default_device(AudioDirection direction) {
  std::lock_guard lock(mutex_);
  const int id = direction == AudioDirection::Input ? default_input_ : default_output_;
  for (const auto& d : devices_) {
    if (d->id == id) return std::make_shared<FakeDevice>(d->id, d->direction, d->setup);
  }
  return nullptr;
}

AudioResult<std::unique_ptr<AudioStream>> FakeAudioBackend::build_input_stream(
    const AudioDevice& device, const StreamConfig& config, InputDataCallback data, StreamErrorCallback error) {
  return build(device, AudioDirection::Input, config, std::move(data), {}, std::move(error));
}

AudioResult<std::unique_ptr<AudioStream>> FakeAudioBackend::build_output_stream(
    const AudioDevice& device, const StreamConfig& config, OutputDataCallback data, StreamErrorCallback error) {
  return build(device, AudioDirection::Output, config, {}, std::move(data), std::move(error));
}

AudioResult<std::unique_ptr<AudioStream>> FakeAudioBackend::build(
    const AudioDevice& device, AudioDirection direction, const StreamConfig& config,
    InputDataCallback input, OutputDataCallback output, StreamErrorCallback error) {
  using R = AudioResult<std::unique_ptr<AudioStream>>;
  const auto* fake = dynamic_cast<const FakeDevice*>(&device);
  if (fake == nullptr) return R::failure("Not a device of this backend");
  // Held from the lookup to the registration, so a device cannot be removed in between and leave a
  // new stream that missed the news.
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->id == fake->id(); });
  if (it == devices_.end()) return R::failure("The device is no longer available");
  const Device& d = **it;
  // The checks run in a fixed order: a missing device is reported before a build error from the
  // setup, and that before an unsupported format.
  if (d.setup.build_error) return R::failure(*d.setup.build_error);
  if (!with_sample_type(config.format, [](auto*) {})) {
    return R::failure("Sample format not supported: " + std::string(sample_format_name(config.format)));
  }
  std::unique_ptr<FakeAudioStream> s(new FakeAudioStream(*this, d.id, direction, config, std::move(input),
                                                         std::move(output), std::move(error), realtime_));
  const std::string name = d.setup.name.value_or("?");
  s->device_name_ = name;
  events_.push_back(std::string("build ") + direction_word(direction) + " " + name);
  // The list keeps a plain pointer while the caller owns the stream; the stream's destructor takes
  // it out again through forget().
  streams_.push_back(s.get());
  // Building succeeds here and only play() fails. The inner stream is never started, so no "play"
  // line is logged, but it stays in the list and logs its "drop" line when the wrapper is
  // destroyed.
  if (d.setup.play_error) {
    struct FailingStream final : AudioStream {
      std::unique_ptr<FakeAudioStream> inner;
      std::string error;
      AudioStatus play() override { return AudioStatus::failure(error); }
    };
    auto failing = std::make_unique<FailingStream>();
    failing->inner = std::move(s);
    failing->error = *d.setup.play_error;
    return R(std::unique_ptr<AudioStream>(std::move(failing)));
  }
  return R(std::unique_ptr<AudioStream>(std::move(s)));
}

void FakeAudioBackend::set_device_change_callback(std::function<void()> callback) {
  // Waits for a notification in progress, so once this returns the earlier callback is not running
  // and is not called again.
  std::lock_guard lock(change_mutex_);
  on_change_ = std::move(callback);
}

void FakeAudioBackend::log(std::string line) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(line));
}

// Called from the stream's destructor while its name and direction can still be read. A stream
// that never played logs its "drop" line too.
void FakeAudioBackend::forget(FakeAudioStream* stream) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::string("drop ") + direction_word(stream->direction()) + " " + stream->device_name_);
  std::erase(streams_, stream);
}

void FakeAudioBackend::notify_change() {
  // The callback runs under change_mutex_ and not mutex_, so it may use the device functions, but
  // it must not set a new callback from inside itself.
  std::lock_guard lock(change_mutex_);
  if (on_change_) on_change_();
}

}  // namespace vesperine
