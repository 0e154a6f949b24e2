// The sound device layer on Windows, over WASAPI (the Linux side is
// audio_backend_pulse.cpp).
// - Devices are the active render (output) and capture (input) endpoints, in
//   the enumerator's order; their names are the endpoints' friendly names.
// - The defaults are the console-role default endpoints.
// - A device's default configuration is its shared-mode mix format.
// - Streams are shared-mode and event-driven; each started stream is serviced
//   by a thread of its own, which also wakes on a short time-out so a driver
//   that misses an event still gets its buffer served and a lost endpoint is
//   noticed. An endpoint that goes away (or a stopped audio service) fails the
//   stream: the error callback hears of it once, and the stream stays quiet
//   until it is dropped.
// - Device changes come through an IMMNotificationClient.
// COM: the backend keeps the process's multithreaded apartment alive while any
// of its objects exist, and every thread it starts joins that apartment.
#include <initguid.h>  // the endpoint property keys below are defined here, not in a library
#include <windows.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio_backend.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"
#include "platform/win_common.h"

namespace vesperine {

namespace {

// ---- COM helpers ----

// Joins the calling thread to the multithreaded apartment for a scope. A thread
// that is already in a single-threaded one keeps it (RPC_E_CHANGED_MODE); the
// endpoint objects work from either.
class ComScope {
 public:
  ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// Frees what CoTaskMemAlloc gave.
template <class T>
struct TaskMem {
  T* p = nullptr;
  ~TaskMem() { ::CoTaskMemFree(p); }
};

// The operator's sentence for what went wrong; a code the sentence does not
// explain is kept for whoever helps them.
std::string error_text(HRESULT hr) {
  const char* plain = nullptr;
  switch (hr) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
    case static_cast<HRESULT>(0x80070490):  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
      plain = "The sound device was unplugged or switched off";
      break;
    case AUDCLNT_E_DEVICE_IN_USE: plain = "The sound device is in use by another program"; break;
    case AUDCLNT_E_UNSUPPORTED_FORMAT: plain = "The sound device does not take this sample format"; break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING: plain = "The Windows Audio service is not running"; break;
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED: plain = "The sound device could not be opened"; break;
    case AUDCLNT_E_CPUUSAGE_EXCEEDED: plain = "The sound device was stopped because the computer is too busy"; break;
    case AUDCLNT_E_RESOURCES_INVALIDATED: plain = "The sound device was reset"; break;
    case E_ACCESSDENIED:
      plain = "Windows refused access to the sound device (check the microphone privacy settings)";
      break;
    case E_OUTOFMEMORY: plain = "Out of memory while opening the sound device"; break;
    case CO_E_NOTINITIALIZED: plain = "The sound system could not be started"; break;
    default: break;
  }
  if (plain != nullptr) return plain;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = system_message(static_cast<DWORD>(hr));
  if (text.empty()) text = "Sound device error";
  return text + " (" + code + ")";
}

// ---- Wave formats ----

std::optional<SampleFormat> sample_format_of(const WAVEFORMATEX& wave) {
  WaveEncoding encoding = WaveEncoding::Other;
  if (wave.wFormatTag == WAVE_FORMAT_PCM) encoding = WaveEncoding::Pcm;
  if (wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) encoding = WaveEncoding::Float;
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wave);
    if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) encoding = WaveEncoding::Pcm;
    if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) encoding = WaveEncoding::Float;
  }
  return wave_sample_format(encoding, wave.wBitsPerSample);
}

// The usual speaker layout for a channel count, for a format we build ourselves.
DWORD channel_mask_for(unsigned channels) {
  switch (channels) {
    case 1: return SPEAKER_FRONT_CENTER;
    case 2: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 6: return KSAUDIO_SPEAKER_5POINT1;
    case 8: return KSAUDIO_SPEAKER_7POINT1_SURROUND;
    default: return 0;
  }
}

// The extensible wave format of a stream configuration; the mix format's own
// speaker layout is kept when the channel count is the same.
std::optional<WAVEFORMATEXTENSIBLE> wave_format_of(const StreamConfig& config, const WAVEFORMATEX* mix) {
  const bool is_float = config.format == SampleFormat::F32 || config.format == SampleFormat::F64;
  const bool is_pcm = config.format == SampleFormat::U8 || config.format == SampleFormat::I16 ||
                      config.format == SampleFormat::I24 || config.format == SampleFormat::I32 ||
                      config.format == SampleFormat::I64;
  if ((!is_float && !is_pcm) || config.channels == 0 || config.sample_rate == 0) return std::nullopt;
  const auto bytes = static_cast<WORD>(sample_format_bytes(config.format));
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave.Format.nChannels = config.channels;
  wave.Format.nSamplesPerSec = config.sample_rate;
  wave.Format.wBitsPerSample = static_cast<WORD>(bytes * 8);
  wave.Format.nBlockAlign = static_cast<WORD>(bytes * config.channels);
  wave.Format.nAvgBytesPerSec = config.sample_rate * wave.Format.nBlockAlign;
  wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wave.Samples.wValidBitsPerSample = wave.Format.wBitsPerSample;
  wave.dwChannelMask = channel_mask_for(config.channels);
  if (mix != nullptr && mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22 &&
      mix->nChannels == config.channels) {
    wave.dwChannelMask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix)->dwChannelMask;
  }
  wave.SubFormat = is_float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return wave;
}

// ---- Shared state of one backend ----

class Shared;

// Hears of endpoints that come, go or change state, and of new defaults.
class ChangeListener final : public IMMNotificationClient {
 public:
  explicit ChangeListener(Shared* shared) : shared_(shared) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
      *out = static_cast<IMMNotificationClient*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return changed(); }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return changed(); }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return changed(); }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR) override {
    // Each new default is announced once per role; the console role is ours.
    return role == eConsole ? changed() : S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

  // After this no notice reaches the backend, even one already under way.
  void detach() {
    std::lock_guard lock(mutex_);
    shared_ = nullptr;
  }

 private:
  ~ChangeListener() = default;
  HRESULT changed();

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  Shared* shared_;  // guarded by mutex_; null once detached
};

// What the backend, its devices and its streams share: the apartment they live
// in and the endpoint enumerator. The last of them to go releases it.
class Shared {
 public:
  Shared() {
    // Keeps the multithreaded apartment up for every thread that uses our
    // endpoint objects, whether or not it joined the apartment itself.
    mta_ok_ = SUCCEEDED(::CoIncrementMTAUsage(&mta_cookie_));
    ComScope com;
    enumerator_hr_ = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator), enumerator_.put_void());
  }
  ~Shared() {
    {
      ComScope com;
      stop_listening();
      enumerator_.reset();
    }
    if (mta_ok_) ::CoDecrementMTAUsage(mta_cookie_);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Null with the reason when no enumerator could be made.
  IMMDeviceEnumerator* enumerator(std::string* error) const {
    if (!enumerator_) *error = error_text(enumerator_hr_);
    return enumerator_.get();
  }

  void set_change_callback(std::function<void()> callback) {
    ComScope com;
    const bool wanted = static_cast<bool>(callback);
    {
      std::lock_guard lock(change_mutex_);
      on_change_ = std::move(callback);
    }
    if (wanted && listener_ == nullptr && enumerator_) {
      auto* listener = new ChangeListener(this);
      if (SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(listener))) {
        listener_ = listener;
      } else {
        listener->detach();
        listener->Release();
      }
    } else if (!wanted) {
      stop_listening();
    }
  }

  void notify_change() {
    std::lock_guard lock(change_mutex_);
    if (on_change_) on_change_();
  }

 private:
  void stop_listening() {
    if (listener_ == nullptr) return;
    if (enumerator_) enumerator_->UnregisterEndpointNotificationCallback(listener_);
    listener_->detach();
    listener_->Release();
    listener_ = nullptr;
  }

  bool mta_ok_ = false;
  CO_MTA_USAGE_COOKIE mta_cookie_{};
  // immutable after construction
  Com<IMMDeviceEnumerator> enumerator_;
  HRESULT enumerator_hr_ = S_OK;
  // the calling thread of set_change_callback only (the backend's owner)
  ChangeListener* listener_ = nullptr;
  std::mutex change_mutex_;
  std::function<void()> on_change_;  // guarded by change_mutex_
};

HRESULT ChangeListener::changed() {
  std::lock_guard lock(mutex_);
  if (shared_ != nullptr) shared_->notify_change();
  return S_OK;
}

// ---- Devices ----

class WasapiDevice final : public AudioDevice {
 public:
  WasapiDevice(std::shared_ptr<Shared> shared, Com<IMMDevice> device, AudioDirection direction,
               std::optional<std::string> name)
      : shared_(std::move(shared)), device_(std::move(device)), direction_(direction), name_(std::move(name)) {}
  ~WasapiDevice() override {
    ComScope com;
    device_.reset();
  }

  std::optional<std::string> name() const override { return name_; }
  AudioResult<StreamConfig> default_input_config() const override { return config(AudioDirection::Input); }
  AudioResult<StreamConfig> default_output_config() const override { return config(AudioDirection::Output); }

  AudioDirection direction() const { return direction_; }
  IMMDevice* endpoint() const { return device_.get(); }

 private:
  AudioResult<StreamConfig> config(AudioDirection asked) const {
    using R = AudioResult<StreamConfig>;
    if (asked != direction_) {
      return R::failure(asked == AudioDirection::Input ? "The device cannot record" : "The device cannot play");
    }
    ComScope com;
    Com<IAudioClient> client;
    HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    if (FAILED(hr)) return R::failure(error_text(hr));
    TaskMem<WAVEFORMATEX> mix;
    hr = client->GetMixFormat(&mix.p);
    if (FAILED(hr) || mix.p == nullptr) return R::failure(error_text(FAILED(hr) ? hr : E_FAIL));
    const auto format = sample_format_of(*mix.p);
    if (!format || mix.p->nSamplesPerSec == 0 || mix.p->nChannels == 0) {
      return R::failure("The device reports no usable sample format");
    }
    return StreamConfig{static_cast<std::uint32_t>(mix.p->nSamplesPerSec), mix.p->nChannels, *format};
  }

  std::shared_ptr<Shared> shared_;  // keeps the apartment up while the endpoint lives
  Com<IMMDevice> device_;
  const AudioDirection direction_;
  const std::optional<std::string> name_;  // read once, when the device was listed
};

EDataFlow flow_of(AudioDirection direction) { return direction == AudioDirection::Input ? eCapture : eRender; }

// The endpoint's friendly name ("Speakers (USB Audio)"); absent when unreadable.
std::optional<std::string> friendly_name(IMMDevice* device) {
  Com<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::optional<std::string> name;
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal != nullptr) {
    name = value.pwszVal == nullptr ? std::string{} : utf8_from_wide(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

// ---- Streams ----

// One shared-mode stream. Built on the caller's thread (so building reports
// its errors at once); once started, a thread of its own moves the buffers.
class WasapiStream final : public AudioStream {
 public:
  WasapiStream(std::shared_ptr<Shared> shared, AudioDirection direction, std::size_t frame_bytes,
               std::size_t channels, InputDataCallback input, OutputDataCallback output, StreamErrorCallback error)
      : shared_(std::move(shared)),
        direction_(direction),
        frame_bytes_(frame_bytes),
        channels_(channels),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {}

  ~WasapiStream() override {
    if (thread_.joinable()) {
      ::SetEvent(stop_event_);
      thread_.join();
    }
    ComScope com;
    if (started_) client_->Stop();
    render_.reset();
    capture_.reset();
    client_.reset();
    if (buffer_event_ != nullptr) ::CloseHandle(buffer_event_);
    if (stop_event_ != nullptr) ::CloseHandle(stop_event_);
  }

  // On the caller's thread, inside its COM scope.
  AudioStatus open(IMMDevice* endpoint, const StreamConfig& config) {
    buffer_event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stop_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (buffer_event_ == nullptr || stop_event_ == nullptr) return AudioStatus::failure(error_text(E_OUTOFMEMORY));
    HRESULT hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.put_void());
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    TaskMem<WAVEFORMATEX> mix;
    hr = client_->GetMixFormat(&mix.p);
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
    const WAVEFORMATEX* wave = mix.p;
    const auto mix_format = mix.p != nullptr ? sample_format_of(*mix.p) : std::nullopt;
    std::optional<WAVEFORMATEXTENSIBLE> own;
    if (mix.p == nullptr || mix_format != config.format || mix.p->nChannels != config.channels ||
        mix.p->nSamplesPerSec != config.sample_rate) {
      // Not the device's own format: shared mode then converts for us.
      own = wave_format_of(config, mix.p);
      if (!own) {
        return AudioStatus::failure("The sound device does not take " +
                                    std::string(sample_format_name(config.format)) + " samples");
      }
      wave = &own->Format;
      flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    }
    // A zero duration asks for the engine's default buffer.
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, wave, nullptr);
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    hr = client_->SetEventHandle(buffer_event_);
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    hr = client_->GetBufferSize(&buffer_frames_);
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    REFERENCE_TIME period = 0;
    if (SUCCEEDED(client_->GetDevicePeriod(&period, nullptr)) && period > 0) {
      // Two periods: long enough not to spin, short enough that a driver that
      // misses its event is still served in time.
      wait_ms_ = static_cast<DWORD>(std::clamp<REFERENCE_TIME>(period * 2 / 10000, 5, 100));
    }
    hr = direction_ == AudioDirection::Output ? client_->GetService(__uuidof(IAudioRenderClient), render_.put_void())
                                              : client_->GetService(__uuidof(IAudioCaptureClient), capture_.put_void());
    if (FAILED(hr)) return AudioStatus::failure(error_text(hr));
    return AudioStatus::success();
  }

  AudioStatus play() override {
    if (thread_.joinable()) return AudioStatus::success();
    ComScope com;
    if (direction_ == AudioDirection::Output) {
      // The first buffer is filled before the start, so the device begins with sound, not an underrun.
      if (HRESULT hr = fill_output(); FAILED(hr)) return AudioStatus::failure(error_text(hr));
    }
    if (HRESULT hr = client_->Start(); FAILED(hr)) return AudioStatus::failure(error_text(hr));
    started_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      client_->Stop();
      started_ = false;
      return AudioStatus::failure("The sound thread could not be started");
    }
    return AudioStatus::success();
  }

 private:
  void run() {
    name_this_thread(direction_ == AudioDirection::Output ? "audio-out" : "audio-in");
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    ComScope com;
    const HANDLE events[2] = {stop_event_, buffer_event_};
    for (;;) {
      const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, wait_ms_);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
      const HRESULT hr = direction_ == AudioDirection::Output ? fill_output() : drain_input();
      if (FAILED(hr)) {
        // The stream is dead (device gone, service stopped): report once, then wait to be dropped.
        if (error_) error_(error_text(hr));
        ::WaitForSingleObject(stop_event_, INFINITE);
        return;
      }
    }
  }

  // Fills whatever room the device buffer has.
  HRESULT fill_output() {
    UINT32 padding = 0;
    HRESULT hr = client_->GetCurrentPadding(&padding);
    if (FAILED(hr)) return hr;
    const UINT32 frames = buffer_frames_ > padding ? buffer_frames_ - padding : 0;
    if (frames == 0) return S_OK;
    BYTE* data = nullptr;
    hr = render_->GetBuffer(frames, &data);
    if (FAILED(hr)) return hr;
    if (output_) {
      output_(data, static_cast<std::size_t>(frames) * channels_);
    } else {
      std::memset(data, 0, static_cast<std::size_t>(frames) * frame_bytes_);
    }
    return render_->ReleaseBuffer(frames, 0);
  }

  // Hands every waiting packet to the data callback.
  HRESULT drain_input() {
    for (;;) {
      UINT32 waiting = 0;
      HRESULT hr = capture_->GetNextPacketSize(&waiting);
      if (FAILED(hr)) return hr;
      if (waiting == 0) return S_OK;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      if (hr == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
      if (frames > 0 && input_) {
        const std::size_t samples = static_cast<std::size_t>(frames) * channels_;
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr) {
          // The engine says "silence" instead of sending it; the bytes in the buffer mean nothing.
          silence_.assign(static_cast<std::size_t>(frames) * frame_bytes_, 0);
          input_(silence_.data(), samples);
        } else {
          input_(data, samples);
        }
      }
      hr = capture_->ReleaseBuffer(frames);
      if (FAILED(hr)) return hr;
    }
  }

  std::shared_ptr<Shared> shared_;
  // immutable after construction
  const AudioDirection direction_;
  const std::size_t frame_bytes_;
  const std::size_t channels_;
  InputDataCallback input_;
  OutputDataCallback output_;
  StreamErrorCallback error_;
  // set by open() and play() on the owner's thread before the stream thread
  // starts; then used by the stream thread only, until the destructor joins it
  Com<IAudioClient> client_;
  Com<IAudioRenderClient> render_;
  Com<IAudioCaptureClient> capture_;
  HANDLE buffer_event_ = nullptr;
  HANDLE stop_event_ = nullptr;
  UINT32 buffer_frames_ = 0;
  DWORD wait_ms_ = 20;
  bool started_ = false;
  std::vector<unsigned char> silence_;  // stream thread only
  std::thread thread_;
};

// ---- The backend ----

class WasapiBackend final : public AudioBackend {
 public:
  WasapiBackend() : shared_(std::make_shared<Shared>()) {}
  ~WasapiBackend() override { shared_->set_change_callback({}); }

  AudioResult<std::vector<AudioDeviceRef>> devices(AudioDirection direction) override {
    using R = AudioResult<std::vector<AudioDeviceRef>>;
    ComScope com;
    std::string error;
    IMMDeviceEnumerator* enumerator = shared_->enumerator(&error);
    if (enumerator == nullptr) return R::failure(error);
    Com<IMMDeviceCollection> collection;
    HRESULT hr = enumerator->EnumAudioEndpoints(flow_of(direction), DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(hr)) return R::failure(error_text(hr));
    UINT count = 0;
    hr = collection->GetCount(&count);
    if (FAILED(hr)) return R::failure(error_text(hr));
    std::vector<AudioDeviceRef> out;
    for (UINT i = 0; i < count; ++i) {
      Com<IMMDevice> device;
      // An endpoint that vanished between the count and here is simply not listed.
      if (FAILED(collection->Item(i, device.put()))) continue;
      auto name = friendly_name(device.get());
      out.push_back(std::make_shared<WasapiDevice>(shared_, std::move(device), direction, std::move(name)));
    }
    return out;
  }

  AudioDeviceRef default_device(AudioDirection direction) override {
    ComScope com;
    std::string error;
    IMMDeviceEnumerator* enumerator = shared_->enumerator(&error);
    if (enumerator == nullptr) return nullptr;
    Com<IMMDevice> device;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(flow_of(direction), eConsole, device.put()))) return nullptr;
    auto name = friendly_name(device.get());
    return std::make_shared<WasapiDevice>(shared_, std::move(device), direction, std::move(name));
  }

  AudioResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                               InputDataCallback data,
                                                               StreamErrorCallback error) override {
    return build(device, AudioDirection::Input, config, std::move(data), {}, std::move(error));
  }

  AudioResult<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                                OutputDataCallback data,
                                                                StreamErrorCallback error) override {
    return build(device, AudioDirection::Output, config, {}, std::move(data), std::move(error));
  }

  void set_device_change_callback(std::function<void()> callback) override {
    shared_->set_change_callback(std::move(callback));
  }

 private:
  AudioResult<std::unique_ptr<AudioStream>> build(const AudioDevice& device, AudioDirection direction,
                                                  const StreamConfig& config, InputDataCallback input,
                                                  OutputDataCallback output, StreamErrorCallback error) {
    using R = AudioResult<std::unique_ptr<AudioStream>>;
    const auto* endpoint = dynamic_cast<const WasapiDevice*>(&device);
    if (endpoint == nullptr || endpoint->direction() != direction) return R::failure("Not a device of this direction");
    if (config.channels == 0 || config.sample_rate == 0) {
      return R::failure("The device's sample configuration is not valid");
    }
    ComScope com;
    auto stream = std::make_unique<WasapiStream>(shared_, direction, sample_format_bytes(config.format) * config.channels,
                                                 config.channels, std::move(input), std::move(output),
                                                 std::move(error));
    AudioStatus opened = stream->open(endpoint->endpoint(), config);
    if (!opened.ok) return R::failure(opened.error);
    return R(std::unique_ptr<AudioStream>(std::move(stream)));
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::shared_ptr<AudioBackend> make_default_audio_backend() { return std::make_shared<WasapiBackend>(); }

}  // namespace vesperine
