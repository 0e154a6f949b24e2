/*
 * Turns a stream's sample format, known only at run time, into a callback compiled for that sample
 * type. The device layer passes untyped buffers; the wrapper casts them and runs the typed
 * InputCallback or OutputCallback, which exchanges samples with the shared ring.
 */
#include "audio/device_callbacks.h"

#include <utility>

namespace vesperine {

namespace {

template <class T>
InputDataCallback wrap_input(const StreamConfig& config, SharedSampleRing ring) {
  // Held by shared pointer so that copies of the callable continue one resampler and burst meter
  // from buffer to buffer. A 44100 Hz microphone advances 0.91875 device frames per engine frame.
  auto state = std::make_shared<InputCallback<T>>(InputCallback<T>{
      Resampler(static_cast<double>(config.sample_rate) / 48000.0), config.channels,
      std::move(ring), BurstMeter{}});
  // `count` is in samples over all channels, not frames or bytes.
  return [state](const void* samples, std::size_t count) {
    (*state)(std::span<const T>(static_cast<const T*>(samples), count));
  };
}

template <class T>
OutputDataCallback wrap_output(const StreamConfig& config, SharedSampleRing ring) {
  // The inverse ratio of the input side: a 96000 Hz device advances 0.5 ring frames per device
  // frame.
  auto state = std::make_shared<OutputCallback<T>>(OutputCallback<T>{
      Resampler(48000.0 / static_cast<double>(config.sample_rate)), config.channels,
      std::move(ring)});
  return [state](void* samples, std::size_t count) {
    (*state)(std::span<T>(static_cast<T*>(samples), count));
  };
}

}  // namespace

bool is_accepted_sample_format(SampleFormat format) {
  // Keep in step with both switches below: the device thread checks this before opening a stream,
  // so their empty default is not reached from there.
  return format == SampleFormat::I16 || format == SampleFormat::I32 ||
         format == SampleFormat::U16 || format == SampleFormat::F32;
}

InputDataCallback make_input_callback(const StreamConfig& config, SharedSampleRing mic_ring) {
  switch (config.format) {
    case SampleFormat::I16: return wrap_input<std::int16_t>(config, std::move(mic_ring));
    case SampleFormat::I32: return wrap_input<std::int32_t>(config, std::move(mic_ring));
    case SampleFormat::U16: return wrap_input<std::uint16_t>(config, std::move(mic_ring));
    case SampleFormat::F32: return wrap_input<float>(config, std::move(mic_ring));
    default: return {};
  }
}

OutputDataCallback make_output_callback(const StreamConfig& config, SharedSampleRing speaker_ring) {
  switch (config.format) {
    case SampleFormat::I16: return wrap_output<std::int16_t>(config, std::move(speaker_ring));
    case SampleFormat::I32: return wrap_output<std::int32_t>(config, std::move(speaker_ring));
    case SampleFormat::U16: return wrap_output<std::uint16_t>(config, std::move(speaker_ring));
    case SampleFormat::F32: return wrap_output<float>(config, std::move(speaker_ring));
    default: return {};
  }
}

}  // namespace vesperine
