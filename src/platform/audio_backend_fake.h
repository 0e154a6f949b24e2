// A sound device layer made of pretend devices, for tests and for running
// without a sound server. Devices are added, removed and made default by hand;
// each playing stream either calls its data callback from its own thread at
// the device's rate (a sine tone for inputs, a capture buffer for outputs), or,
// with `realtime` off, only when the test calls `run_buffer`.
// Same on every platform; nothing left for Windows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio_backend.h"

namespace vesperine {

struct FakeDeviceSetup {
  std::optional<std::string> name;  // absent: the name cannot be read
  StreamConfig config;
  std::optional<std::string> config_error;  // the default configuration cannot be read
  std::optional<std::string> build_error;   // building a stream fails
  std::optional<std::string> play_error;    // starting a stream fails
};

class FakeAudioBackend;

// One built stream of the fake layer.
class FakeAudioStream final : public AudioStream {
 public:
  ~FakeAudioStream() override;
  AudioStatus play() override;

  // Runs the data callback once with a buffer of `frames` frames. For an input
  // the buffer holds `input` (converted to the stream's format, repeated or cut
  // to fit) or, when empty, the stream's sine tone; for an output the written
  // samples are returned as floats.
  std::vector<float> run_buffer(std::size_t frames, const std::vector<float>& input = {});
  // Raises the stream's error callback as a failing device would.
  void fail(const std::string& error);

  AudioDirection direction() const { return direction_; }
  const StreamConfig& config() const { return config_; }
  int device_id() const { return device_id_; }
  bool playing() const { return playing_.load(); }

 private:
  friend class FakeAudioBackend;
  FakeAudioStream(FakeAudioBackend& backend, int device_id, AudioDirection direction,
                  StreamConfig config, InputDataCallback input, OutputDataCallback output,
                  StreamErrorCallback error, bool realtime);
  void pump();

  FakeAudioBackend& backend_;
  const int device_id_;
  const AudioDirection direction_;
  const StreamConfig config_;
  const bool realtime_;
  std::string device_name_;  // set once at build
  InputDataCallback input_;
  OutputDataCallback output_;
  StreamErrorCallback error_;
  std::mutex callback_mutex_;  // serialises the callbacks, as a real stream does
  std::uint64_t tone_frame_ = 0;  // guarded by callback_mutex_
  std::atomic<bool> playing_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FakeAudioBackend final : public AudioBackend {
 public:
  explicit FakeAudioBackend(bool realtime = false) : realtime_(realtime) {}
  ~FakeAudioBackend() override = default;

  // Adds a device; returns its id. Fires the device-change callback.
  int add_device(AudioDirection direction, FakeDeviceSetup setup);
  // Removes a device: its playing streams get their error callback, then the
  // device-change callback fires.
  void remove_device(int id);
  // -1: no default device of that direction.
  void set_default(AudioDirection direction, int id);
  // Makes enumeration of that direction fail (nullopt: succeed again).
  void set_enumeration_error(AudioDirection direction, std::optional<std::string> error);

  // Streams alive now (built and not dropped), in build order.
  std::vector<FakeAudioStream*> streams();
  FakeAudioStream* stream_of(AudioDirection direction);
  // What happened, one line per event: "build input Mic", "play output Room",
  // "drop output Room".
  std::vector<std::string> events();
  // Copy of everything the realtime output streams wrote, as floats.
  std::vector<float> played();

  AudioResult<std::vector<AudioDeviceRef>> devices(AudioDirection direction) override;
  AudioDeviceRef default_device(AudioDirection direction) override;
  AudioResult<std::unique_ptr<AudioStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, InputDataCallback data,
      StreamErrorCallback error) override;
  AudioResult<std::unique_ptr<AudioStream>> build_output_stream(
      const AudioDevice& device, const StreamConfig& config, OutputDataCallback data,
      StreamErrorCallback error) override;
  void set_device_change_callback(std::function<void()> callback) override;

 private:
  friend class FakeAudioStream;
  struct Device;
  AudioResult<std::unique_ptr<AudioStream>> build(const AudioDevice& device,
                                                  AudioDirection direction,
                                                  const StreamConfig& config,
                                                  InputDataCallback input,
                                                  OutputDataCallback output,
                                                  StreamErrorCallback error);
  void log(std::string line);
  void forget(FakeAudioStream* stream);
  void notify_change();

  const bool realtime_;
  std::mutex mutex_;
  // guarded by mutex_
  std::vector<std::shared_ptr<Device>> devices_;
  int next_id_ = 1;
  int default_input_ = -1;
  int default_output_ = -1;
  std::optional<std::string> enumeration_error_[2];
  std::vector<FakeAudioStream*> streams_;
  std::vector<std::string> events_;
  std::vector<float> played_;
  // guarded by change_mutex_ (never held with mutex_)
  std::mutex change_mutex_;
  std::function<void()> on_change_;
};

}  // namespace vesperine
