// The sound device layer: input and output devices by direction with their
// names, the default devices, each device's default configuration (rate,
// channels, sample format), and streams built from it with a data callback
// and an error callback, started explicitly and stopped by dropping them.
//
// Linux: a PulseAudio client over libpulse (audio_backend_pulse.cpp), which
// PipeWire's pulse server also serves; device names are the server's
// descriptions, the defaults are the server's default sink and source.
// audio_backend_pulse.cpp is built on Linux only (LINUX_ONLY_PLATFORM_SOURCES in CMakeLists.txt).
// Windows: WASAPI (audio_backend_wasapi_win.cpp): the active render and
// capture endpoints with their friendly names, the console-role defaults, each
// endpoint's shared-mode mix format as its default configuration, and
// event-driven shared-mode streams, each serviced by a thread of its own; an
// endpoint that goes away fails its stream through the error callback.
// Tests use the fake backend (audio_backend_fake.h) on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesperine {

enum class AudioDirection { Input, Output };

// Every format a device can report. Only I16, I32, U16 and F32 are opened.
enum class SampleFormat {
  I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32
};

// "I16", "F64", "DsdU8", ...
std::string_view sample_format_name(SampleFormat format);

// Bytes of one sample of the format as the streams exchange it.
std::size_t sample_format_bytes(SampleFormat format);

// How a wave format description (Windows' WAVEFORMATEX and its extensible
// form) encodes its samples.
enum class WaveEncoding { Pcm, Float, Other };

// The sample format of a wave format description, from its encoding and its
// container size in bits. The container decides: 24 valid bits in a 32-bit
// container are exchanged as 32-bit samples, most significant bits first, so
// they are I32. 8-bit PCM is unsigned. Absent for anything else.
std::optional<SampleFormat> wave_sample_format(WaveEncoding encoding, unsigned container_bits);

struct StreamConfig {
  std::uint32_t sample_rate = 48000;  // frames per second
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
};

// A value or the device layer's text of what went wrong.
template <class T>
class AudioResult {
 public:
  AudioResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static AudioResult failure(std::string text) {
    AudioResult r;
    r.error_ = std::move(text);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const std::string& error() const { return error_; }

 private:
  AudioResult() = default;
  std::optional<T> value_;
  std::string error_;
};

// Success or the device layer's text of the error.
struct AudioStatus {
  bool ok = true;
  std::string error;
  static AudioStatus success() { return {}; }
  static AudioStatus failure(std::string text) { return {false, std::move(text)}; }
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The name shown to the operator; absent when it cannot be read.
  virtual std::optional<std::string> name() const = 0;
  virtual AudioResult<StreamConfig> default_input_config() const = 0;
  virtual AudioResult<StreamConfig> default_output_config() const = 0;
};
using AudioDeviceRef = std::shared_ptr<const AudioDevice>;

// Data callbacks get interleaved samples in the stream's format: `samples`
// counts samples (frames x channels), not bytes. An input buffer is read-only;
// an output buffer must be filled completely. They run on the layer's own
// thread, serially per stream.
using InputDataCallback = std::function<void(const void* samples, std::size_t sample_count)>;
using OutputDataCallback = std::function<void(void* samples, std::size_t sample_count)>;
// Called on the layer's thread when a started stream fails (device gone, server gone).
using StreamErrorCallback = std::function<void(const std::string& error)>;

// A built stream. Destroying it stops it and releases its callbacks; after the
// destructor returns neither callback runs again.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual AudioStatus play() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual AudioResult<std::vector<AudioDeviceRef>> devices(AudioDirection direction) = 0;
  // Null when there is no default device of that direction.
  virtual AudioDeviceRef default_device(AudioDirection direction) = 0;
  // Built with the layer's default buffer size; not yet playing.
  virtual AudioResult<std::unique_ptr<AudioStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, InputDataCallback data,
      StreamErrorCallback error) = 0;
  virtual AudioResult<std::unique_ptr<AudioStream>> build_output_stream(
      const AudioDevice& device, const StreamConfig& config, OutputDataCallback data,
      StreamErrorCallback error) = 0;
  // Called on the layer's thread whenever devices come or go (or the defaults
  // change), so a lost device can be reopened when it is back. Replaces any
  // earlier callback; an empty function removes it.
  virtual void set_device_change_callback(std::function<void()> callback) = 0;
};

// The platform's default host: PulseAudio (or PipeWire's pulse server) here.
// Never null; when no server can be reached its operations report that.
std::shared_ptr<AudioBackend> make_default_audio_backend();

}  // namespace vesperine
