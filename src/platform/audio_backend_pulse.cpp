// The sound device layer on Linux: a PulseAudio client over libpulse's
// threaded main loop (PipeWire's pulse server answers the same protocol).
// Devices are the server's sinks (outputs) and sources (inputs, monitors of
// sinks left out); their names are the server's descriptions; the defaults are
// the server's default sink and source; a device's default configuration is
// its own sample format, rate and channel count. Every stream callback runs on
// the one main-loop thread. Streams are tied to their device (no silent move to another one), so
// a device that goes away fails its stream and the caller hears of it.
// Windows: the WASAPI side of audio_backend.h is still to be written.
#include <pulse/pulseaudio.h>

#include <mutex>

#include "platform/audio_backend.h"

namespace vesperine {

namespace {

// Server connection shared by the backend, its devices and its streams; the
// last of them to go stops the main loop.
struct PulseShared {
  // Stays null when the loop could not be created or started; LoopLock then does nothing and
  // ready() fails with a message, so callers get an error instead of touching a missing loop.
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;  // guarded by the loop lock
  std::mutex change_mutex;
  std::function<void()> on_change;  // guarded by change_mutex

  PulseShared() {
    loop = pa_threaded_mainloop_new();
    if (loop != nullptr && pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
    if (loop != nullptr) pa_threaded_mainloop_set_name(loop, "pulse-audio");
  }
  // The context is dropped under the loop lock, but the lock is given back before the stop:
  // stopping waits for the loop thread to end, and that thread needs the lock to get there. For
  // the same reason the last owner must not let go from a stream or change callback.
  ~PulseShared() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    drop_context();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
  PulseShared(const PulseShared&) = delete;
  PulseShared& operator=(const PulseShared&) = delete;

  // Call with the loop lock held. The callbacks are cleared before the disconnect because
  // disconnecting itself changes the state, which would otherwise call back into this object.
  // Leaves context null, which is what makes ready() open a new connection.
  void drop_context() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // The callback runs with change_mutex held, so once set_device_change_callback() has returned,
  // the previous callback is no longer running. The price is that a callback must not replace
  // itself from inside: the mutex is not recursive.
  void notify_change() {
    std::lock_guard lock(change_mutex);
    if (on_change) on_change();
  }

  // Wakes the threads waiting in ready() or wait(), which then look at the state again. The 0 lets
  // the loop thread go on at once instead of waiting for the woken thread to accept the signal.
  static void context_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseShared*>(self)->loop, 0);
  }
  // Runs on the loop thread, so the change callback it leads to must not call backend methods that
  // take the loop lock; libpulse forbids locking from that thread. A caller that wants the new
  // device list has to fetch it from another thread.
  static void subscribed(pa_context*, pa_subscription_event_type_t t, std::uint32_t, void* self) {
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Sinks and sources count when they appear or vanish. Their CHANGE events, which also come for
    // things like volume, are ignored. A new default device arrives as a SERVER event, which is
    // passed on whatever its kind.
    const bool device = (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
                        kind != PA_SUBSCRIPTION_EVENT_CHANGE;
    if (device || facility == PA_SUBSCRIPTION_EVENT_SERVER) static_cast<PulseShared*>(self)->notify_change();
  }

  // With the loop lock held: a ready context, connecting (again) when the
  // server was lost. False with the reason otherwise.
  bool ready(std::string* error) {
    if (loop == nullptr) {
      *error = "The sound system could not be started";
      return false;
    }
    // A context that failed or was terminated cannot be connected again, so it is replaced by a
    // new one. One still on its way to ready counts as good and is waited for below.
    if (context != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) drop_context();
    // Remembers that this call made the connection, so that subscribing and the change notice
    // happen once per connection and not on each later call.
    const bool fresh = context == nullptr;
    if (fresh) {
      context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Vesperine");
      if (context == nullptr) {
        *error = "The sound system could not be started";
        return false;
      }
      pa_context_set_state_callback(context, &PulseShared::context_state, this);
      // With no server name given, libpulse picks its default server; NOAUTOSPAWN keeps it from
      // starting a daemon when none is running, so that case ends as an error here.
      if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = pa_strerror(pa_context_errno(context));
        drop_context();
        return false;
      }
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        *error = pa_strerror(pa_context_errno(context));
        drop_context();
        return false;
      }
      // Waiting gives up the loop lock while asleep, which lets the loop thread advance the
      // connection, and takes it again before returning. The signal may have been for something
      // else, hence the loop around the state check.
      pa_threaded_mainloop_wait(loop);
    }
    static constexpr auto kMask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (fresh) {
      pa_context_set_subscribe_callback(context, &PulseShared::subscribed, this);
      // The request is not waited for. Releasing the reference does not cancel it; the
      // subscription takes effect when the server answers.
      if (pa_operation* op = pa_context_subscribe(context, kMask, nullptr, nullptr)) pa_operation_unref(op);
      // Devices may have changed while no server was reachable.
      notify_change();
    }
    return true;
  }

  // With the loop lock held: waits for an operation to finish, then releases it.
  void wait(pa_operation* op) {
    // A null operation could not be issued and leaves the caller's result struct at its initial
    // values. An operation cancelled because the connection was lost also ends the wait, without
    // its callback having delivered a result, so results must start out meaning "nothing" or
    // "failed".
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }
};

// Holds the loop lock for a scope. While it is held the loop thread runs no callbacks, so the
// context and stream fields can be read and changed. Not to be used on the loop thread itself.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Maps what a device reports to the nearest format of the engine. Byte order is dropped here
// because streams are opened in the machine's own order and the server converts: S16BE and S16LE
// both become I16. Packed and 32-bit-padded 24-bit samples both become I24.
std::optional<SampleFormat> format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    // Companded 8-bit devices are opened as 16-bit; the server expands them.
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: return SampleFormat::I32;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I24;
    default: return std::nullopt;
  }
}

// The format a stream is opened with, in native byte order so that the data callbacks can treat
// the buffer as ordinary numbers. Formats without an entry give nullopt, which build() turns into
// an error naming the format.
std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    default: return std::nullopt;
  }
}

struct DeviceInfo {
  std::string id;  // the server's name of the sink or source
  std::optional<std::string> description;
  pa_sample_spec spec{};
  bool monitor = false;  // a sink's monitor source
};

// A snapshot of a sink or source taken when it was listed; it holds no server object, so it may
// outlive the device. Opening a stream on a device that has gone then fails in connect().
class PulseDevice final : public AudioDevice {
 public:
  PulseDevice(AudioDirection direction, DeviceInfo info) : direction_(direction), info_(std::move(info)) {}
  std::optional<std::string> name() const override { return info_.description; }
  AudioResult<StreamConfig> default_input_config() const override { return config(AudioDirection::Input); }
  AudioResult<StreamConfig> default_output_config() const override { return config(AudioDirection::Output); }
  const std::string& id() const { return info_.id; }
  AudioDirection direction() const { return direction_; }

 private:
  AudioResult<StreamConfig> config(AudioDirection asked) const {
    // A device has one direction, so asking for the other configuration is an error and not an
    // empty result.
    if (asked != direction_) {
      return AudioResult<StreamConfig>::failure(asked == AudioDirection::Input ? "The device cannot record"
                                                                               : "The device cannot play");
    }
    auto format = format_of(info_.spec.format);
    if (!format || info_.spec.rate == 0 || info_.spec.channels == 0) {
      return AudioResult<StreamConfig>::failure("The device reports no usable sample format");
    }
    // For example, a sink reporting S16LE at 48000 Hz with 2 channels gives {48000, 2, I16}.
    return StreamConfig{info_.spec.rate, info_.spec.channels, *format};
  }
  AudioDirection direction_;
  DeviceInfo info_;
};

// Lives on the stack of list(), which stays in wait() until the operation is over, so the pointer
// given to the callbacks remains valid for as long as they can run.
struct ListRequest {
  PulseShared* shared;
  std::vector<DeviceInfo> found;
  bool failed = false;
};

// Called once per sink with eol 0, then a last time with eol positive at the end of the list or
// negative on an error. The strings are copied because libpulse owns the info struct and keeps it
// valid just for the call.
void take_sink(pa_context*, const pa_sink_info* i, int eol, void* ud) {
  auto* req = static_cast<ListRequest*>(ud);
  if (eol < 0) req->failed = true;
  if (eol == 0 && i != nullptr) {
    DeviceInfo d{i->name ? i->name : "", std::nullopt, i->sample_spec};
    if (i->description != nullptr) d.description = i->description;
    req->found.push_back(std::move(d));
  }
  // The waiter is woken at the end of the list or on an error, not per entry, since the operation
  // is still running until then.
  if (eol != 0) pa_threaded_mainloop_signal(req->shared->loop, 0);
}

void take_source(pa_context*, const pa_source_info* i, int eol, void* ud) {
  auto* req = static_cast<ListRequest*>(ud);
  if (eol < 0) req->failed = true;
  if (eol == 0 && i != nullptr) {
    DeviceInfo d{i->name ? i->name : "", std::nullopt, i->sample_spec};
    if (i->description != nullptr) d.description = i->description;
    // A sink's monitor is not a microphone; it is used only when the server makes it the default.
    d.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
    req->found.push_back(std::move(d));
  }
  if (eol != 0) pa_threaded_mainloop_signal(req->shared->loop, 0);
}

struct ServerDefaults {
  PulseShared* shared;
  std::string sink;
  std::string source;
};

// The names stay empty when the server has no default or gives no info; default_device() reads
// empty as "no default device".
void take_server(pa_context*, const pa_server_info* i, void* ud) {
  auto* req = static_cast<ServerDefaults*>(ud);
  if (i != nullptr) {
    if (i->default_sink_name) req->sink = i->default_sink_name;
    if (i->default_source_name) req->source = i->default_source_name;
  }
  pa_threaded_mainloop_signal(req->shared->loop, 0);
}

// The int starts at 0 in play(), so an operation that ends without this callback counts as a
// failure.
void signal_success(pa_stream*, int success, void* ud) {
  auto* pair = static_cast<std::pair<PulseShared*, int>*>(ud);
  pair->second = success;
  pa_threaded_mainloop_signal(pair->first->loop, 0);
}

// A stream is built, connected corked, then started by play(). Its static callbacks run on the
// loop thread with the loop lock held, which is what guards stream_, started_ and reported_.
class PulseStream final : public AudioStream {
 public:
  PulseStream(std::shared_ptr<PulseShared> shared, AudioDirection direction, std::size_t sample_bytes,
              std::size_t frame_bytes, InputDataCallback input, OutputDataCallback output,
              StreamErrorCallback error)
      : shared_(std::move(shared)),
        direction_(direction),
        sample_bytes_(sample_bytes),
        frame_bytes_(frame_bytes),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {}

  // Taking the lock waits for a running callback to finish, and release() detaches the callbacks,
  // so none can reach the object afterwards. The lock is released at the end of this body, before
  // the shared_ member goes, which may free the loop. A stream must therefore not be destroyed
  // from its own callbacks.
  ~PulseStream() override {
    LoopLock lock(shared_->loop);
    release();
  }

  // With the loop lock held: creates and connects the stream, corked.
  AudioStatus connect(const std::string& device_id, const pa_sample_spec& spec) {
    stream_ = pa_stream_new(shared_->context, direction_ == AudioDirection::Input ? "Microphone" : "Room sound",
                            &spec, nullptr);
    if (stream_ == nullptr) return AudioStatus::failure(pa_strerror(pa_context_errno(shared_->context)));
    // Set before connecting, because connect() sleeps below until this callback signals a change
    // of state.
    pa_stream_set_state_callback(stream_, &PulseStream::state_changed, this);
    // A short buffer: the engine's rings are the jitter buffer, the server need not be another.
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server's own choice; the two lengths that decide latency
    // are set explicitly below.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // About 40 ms of playback buffer and 10 ms per recorded fragment, in bytes. At 48000 Hz with 2
    // float channels a frame is 8 bytes, so tlength is 1920 frames, 15360 bytes, and fragsize is
    // 480 frames, 3840 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    // Corked means the stream connects paused until play(). ADJUST_LATENCY asks the server to tune
    // the device's own latency so that the whole path, not just this buffer, fits the lengths
    // above.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    int rc;
    if (direction_ == AudioDirection::Input) {
      pa_stream_set_read_callback(stream_, &PulseStream::readable, this);
      rc = pa_stream_connect_record(stream_, device_id.c_str(), &attr, flags);
    } else {
      // Installed before connecting so that the server's first request for data is not missed.
      // That request can come while the stream is still corked, so the output callback has to be
      // ready before play().
      pa_stream_set_write_callback(stream_, &PulseStream::writable, this);
      rc = pa_stream_connect_playback(stream_, device_id.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (rc < 0) return AudioStatus::failure(pa_strerror(pa_context_errno(shared_->context)));
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return AudioStatus::success();
      if (!PA_STREAM_IS_GOOD(state)) return AudioStatus::failure(pa_strerror(pa_context_errno(shared_->context)));
      pa_threaded_mainloop_wait(shared_->loop);
    }
  }

  AudioStatus play() override {
    LoopLock lock(shared_->loop);
    // The state is checked first because the device may have gone between build and play; such a
    // loss is told through this return value, since started_ is still false.
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return AudioStatus::failure("The device is no longer available");
    }
    // On this stack frame, which is fine because wait() does not return while the operation can
    // still call signal_success().
    std::pair<PulseShared*, int> result{shared_.get(), 0};
    pa_operation* op = pa_stream_cork(stream_, 0, &signal_success, &result);
    if (op == nullptr) return AudioStatus::failure(pa_strerror(pa_context_errno(shared_->context)));
    shared_->wait(op);
    if (!result.second) return AudioStatus::failure(pa_strerror(pa_context_errno(shared_->context)));
    // From here on a loss of the stream goes to the error callback; before this point failures are
    // returned by connect() or play().
    started_ = true;
    return AudioStatus::success();
  }

 private:
  // Call with the loop lock held. Detaching the callbacks before the disconnect keeps a deliberate
  // drop from being reported as an error. Does nothing when the stream was not created or was
  // already released, and skips the disconnect when the stream has already ended.
  void release() {
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void state_changed(pa_stream* s, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    pa_threaded_mainloop_signal(self->shared_->loop, 0);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // A stream that ends after play() is reported once: reported_ is set before the callback, so a
    // further state change does not repeat it.
    if (self->started_ && !self->reported_ && !PA_STREAM_IS_GOOD(state)) {
      self->reported_ = true;
      if (self->error_) {
        // The context may hold no error code although the stream has ended; a general message is
        // used then.
        const int err = pa_context_errno(pa_stream_get_context(s));
        self->error_(err != 0 ? pa_strerror(err) : "The stream ended");
      }
    }
  }

  // Drains what is queued, one fragment at a time. Each successful peek that returned bytes must
  // be matched by a drop, holes included, or the next peek would return the same fragment. With 0
  // bytes the queue is empty and there is nothing to drop.
  static void readable(pa_stream* s, std::size_t, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data null) carries no samples; it is skipped.
      if (data != nullptr && self->input_) {
        // Cuts to whole frames, then counts samples over all channels, not frames. With 2-channel
        // I16 (frame 4 bytes, sample 2), 1026 bytes become 1024, and the callback gets 512
        // samples.
        const std::size_t whole = bytes - bytes % self->frame_bytes_;
        if (whole > 0) self->input_(data, whole / self->sample_bytes_);
      }
      pa_stream_drop(s);
    }
  }

  static void writable(pa_stream* s, std::size_t bytes, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    void* buffer = nullptr;
    std::size_t size = bytes;
    // Borrows a buffer from libpulse to avoid a copy. The call may lower size below what was asked
    // for, so the code below relies on size and not on bytes.
    if (pa_stream_begin_write(s, &buffer, &size) < 0 || buffer == nullptr) return;
    // A write must consist of whole frames; with 8-byte frames, 1003 bytes become 1000.
    size -= size % self->frame_bytes_;
    if (size == 0) {
      // A buffer obtained by begin_write has to be either written or cancelled, so this early
      // return gives it back.
      pa_stream_cancel_write(s);
      return;
    }
    if (self->output_) {
      self->output_(buffer, size / self->sample_bytes_);
    } else {
      std::fill_n(static_cast<unsigned char*>(buffer), size, 0);
    }
    pa_stream_write(s, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
  }

  // Keeps the loop and the connection alive for as long as the stream exists, even after the
  // backend is gone.
  std::shared_ptr<PulseShared> shared_;
  const AudioDirection direction_;
  const std::size_t sample_bytes_;
  const std::size_t frame_bytes_;
  InputDataCallback input_;
  OutputDataCallback output_;
  StreamErrorCallback error_;
  // guarded by the loop lock
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  bool reported_ = false;
};

class PulseAudioBackend final : public AudioBackend {
 public:
  PulseAudioBackend() : shared_(std::make_shared<PulseShared>()) {}
  // Streams may keep the shared connection running after the backend is destroyed, so the callback
  // is removed here; otherwise it could still fire for an owner that no longer expects it.
  ~PulseAudioBackend() override { set_device_change_callback({}); }

  AudioResult<std::vector<AudioDeviceRef>> devices(AudioDirection direction) override {
    using R = AudioResult<std::vector<AudioDeviceRef>>;
    auto infos = list(direction);
    if (!infos.ok()) return R::failure(infos.error());
    std::vector<AudioDeviceRef> out;
    // The list is this call's own copy, so each entry can be moved into its device. Sinks have
    // monitor false and all pass.
    for (auto& info : infos.value()) {
      if (info.monitor) continue;
      out.push_back(std::make_shared<PulseDevice>(direction, std::move(info)));
    }
    return out;
  }

  AudioDeviceRef default_device(AudioDirection direction) override {
    std::string wanted;
    {
      // This scope gives the lock back before list() takes it for itself. A device that vanishes
      // between the two requests is simply not found, which ends as no default.
      LoopLock lock(shared_->loop);
      std::string error;
      if (!shared_->ready(&error)) return nullptr;
      ServerDefaults req{shared_.get(), {}, {}};
      shared_->wait(pa_context_get_server_info(shared_->context, &take_server, &req));
      wanted = direction == AudioDirection::Input ? req.source : req.sink;
    }
    if (wanted.empty()) return nullptr;
    auto infos = list(direction);
    if (!infos.ok()) return nullptr;
    for (auto& info : infos.value()) {
      // With no microphone left the server makes a sink's monitor the default
      // source; taking it would send the room's own sound to the stream as the
      // microphone, so there is no default input then.
      if (info.id == wanted && !info.monitor) {
        return std::make_shared<PulseDevice>(direction, std::move(info));
      }
    }
    return nullptr;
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

  // Takes change_mutex and not the loop lock, so it works without a server too. It waits for a
  // callback in progress; an empty function switches the notices off.
  void set_device_change_callback(std::function<void()> callback) override {
    std::lock_guard lock(shared_->change_mutex);
    shared_->on_change = std::move(callback);
  }

 private:
  // Asks the server afresh on each call, connecting first if needed; nothing is cached. Blocks
  // until the answer is complete, so it must not run on the loop thread. Monitors are still in the
  // result and are left to the callers to filter.
  AudioResult<std::vector<DeviceInfo>> list(AudioDirection direction) {
    using R = AudioResult<std::vector<DeviceInfo>>;
    LoopLock lock(shared_->loop);
    std::string error;
    if (!shared_->ready(&error)) return R::failure(error);
    ListRequest req{shared_.get(), {}, false};
    pa_operation* op = direction == AudioDirection::Input
                           ? pa_context_get_source_info_list(shared_->context, &take_source, &req)
                           : pa_context_get_sink_info_list(shared_->context, &take_sink, &req);
    if (op == nullptr) return R::failure(pa_strerror(pa_context_errno(shared_->context)));
    shared_->wait(op);
    if (req.failed) return R::failure(pa_strerror(pa_context_errno(shared_->context)));
    return std::move(req.found);
  }

  AudioResult<std::unique_ptr<AudioStream>> build(const AudioDevice& device, AudioDirection direction,
                                                  const StreamConfig& config, InputDataCallback input,
                                                  OutputDataCallback output, StreamErrorCallback error) {
    using R = AudioResult<std::unique_ptr<AudioStream>>;
    // The stream is opened by the server's name for the device, which just a PulseDevice carries;
    // a device of another backend or of the other direction is refused here.
    const auto* pulse = dynamic_cast<const PulseDevice*>(&device);
    if (pulse == nullptr || pulse->direction() != direction) return R::failure("Not a device of this direction");
    const auto format = pulse_format(config.format);
    if (!format) {
      return R::failure("The sound server does not take " + std::string(sample_format_name(config.format)) +
                        " samples");
    }
    pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // The channel count is checked before narrowing counts: 258 channels would become 2 in the
    // 8-bit field of spec and look valid there.
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return R::failure("The device's sample configuration is not valid");
    }
    // Declared before the lock on purpose: locals go in reverse order, so on a failed return the
    // lock is given back first and the stream's destructor then takes it by itself.
    auto stream = std::make_unique<PulseStream>(shared_, direction, sample_format_bytes(config.format),
                                                pa_frame_size(&spec), std::move(input), std::move(output),
                                                std::move(error));
    LoopLock lock(shared_->loop);
    std::string why;
    if (!shared_->ready(&why)) return R::failure(why);
    AudioStatus connected = stream->connect(pulse->id(), spec);
    if (!connected.ok) return R::failure(connected.error);  // the stream is released after the lock
    return R(std::unique_ptr<AudioStream>(std::move(stream)));
  }

  std::shared_ptr<PulseShared> shared_;
};

}  // namespace

std::shared_ptr<AudioBackend> make_default_audio_backend() { return std::make_shared<PulseAudioBackend>(); }

}  // namespace vesperine
