#include "audio/devices.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "audio/device_callbacks.h"
#include "platform/clock.h"

namespace vesperine {

namespace {

// Seconds between attempts to reopen a lost device when no device-change
// notice arrives (a sound server that restarted sends none to an old connection).
constexpr double kReopenRetrySeconds = 2.0;
// How often the thread looks at stream failures and device changes between commands.
constexpr auto kEventPoll = std::chrono::milliseconds(100);

// Filled by the device layer's threads (stream errors, device changes); read by
// the device thread. Nothing else is locked while this lock is held.
struct DeviceEvents {
  std::mutex mutex;
  // guarded by mutex
  bool devices_changed = false;
  std::uint64_t failed_generation[2] = {0, 0};  // per direction: the stream that failed
};

int index_of(AudioDirection d) { return d == AudioDirection::Input ? 0 : 1; }

AudioDeviceRef find_named_device(AudioBackend& backend, AudioDirection direction, const std::string& name) {
  auto devices = backend.devices(direction);
  if (!devices.ok()) return nullptr;
  for (const auto& device : devices.value()) {
    const auto device_name = audio_device_name(*device);
    if (device_name && *device_name == name) return device;
  }
  return nullptr;
}

// One direction of the thread: the open stream and what the operator asked for.
struct Side {
  Side(AudioDirection d, SharedSampleRing r, SharedStatusText s)
      : direction(d), ring(std::move(r)), status(std::move(s)) {}

  AudioDirection direction;
  SharedSampleRing ring;
  SharedStatusText status;
  std::unique_ptr<AudioStream> stream;
  std::uint64_t generation = 0;           // of the open stream; 0 when none
  std::optional<std::string> requested;  // the name of the last command
  bool fell_back = false;                // the requested name was not found; the default was opened
  std::string opened_name;
  bool lost = false;  // a started stream failed; reopen when its device is back
  double next_retry_s = 0.0;

  bool input() const { return direction == AudioDirection::Input; }
  std::string ok_text(const std::string& name) const {
    return (input() ? "Listening: " : "Room sound: ") + name;
  }
  std::string problem_text(const std::string& reason) const {
    return (input() ? "Microphone problem: " : "Speaker problem: ") + reason;
  }
};

class DeviceThread {
 public:
  DeviceThread(std::shared_ptr<AudioBackend> backend, SharedSampleRing mic_ring, SharedSampleRing speaker_ring,
               SharedStatusText mic_status, SharedStatusText speaker_status)
      : backend_(std::move(backend)),
        events_(std::make_shared<DeviceEvents>()),
        mic_{AudioDirection::Input, std::move(mic_ring), std::move(mic_status)},
        speakers_{AudioDirection::Output, std::move(speaker_ring), std::move(speaker_status)} {
    backend_->set_device_change_callback([events = events_] {
      std::lock_guard lock(events->mutex);
      events->devices_changed = true;
    });
  }

  ~DeviceThread() {
    backend_->set_device_change_callback({});
    // The speakers close before the microphone.
    speakers_.stream.reset();
    mic_.stream.reset();
  }

  void run(Receiver<DeviceCommand>& commands) {
    for (;;) {
      DeviceCommand command;
      const RecvStatus got = commands.recv_for(command, kEventPoll);
      if (got == RecvStatus::Closed) return;
      if (got == RecvStatus::Received) {
        if (auto* speakers = std::get_if<SetSpeakers>(&command)) {
          apply(speakers_, speakers->name);
        } else {
          apply(mic_, std::get<SetMicrophone>(command).name);
        }
      }
      handle_events();
    }
  }

 private:
  // A command: close, find, open, one status text.
  void apply(Side& side, const std::optional<std::string>& name) {
    side.stream.reset();
    side.generation = 0;
    side.lost = false;
    if (side.input()) empty_ring(side);
    side.requested = name;
    side.fell_back = false;
    AudioDeviceRef device;
    if (name && !name->empty()) {
      device = find_named_device(*backend_, side.direction, *name);
      side.fell_back = device == nullptr;
    }
    if (!device) device = backend_->default_device(side.direction);
    if (!device) {
      side.status->set(side.problem_text(side.input() ? "No microphone found" : "No speakers found"));
      return;
    }
    open(side, *device);
  }

  // Opens the device in its default configuration; writes the status text.
  bool open(Side& side, const AudioDevice& device) {
    const std::string name = audio_device_name(device).value_or(side.input() ? "Microphone" : "Speakers");
    auto config = side.input() ? device.default_input_config() : device.default_output_config();
    if (!config.ok()) return fail(side, config.error());
    const StreamConfig c = config.value();
    if (!is_accepted_sample_format(c.format)) {
      return fail(side, std::string(side.input() ? "Unsupported microphone format " : "Unsupported speaker format ") +
                            std::string(sample_format_name(c.format)));
    }
    const std::uint64_t generation = ++generations_;
    auto on_error = [events = events_, index = index_of(side.direction), generation](const std::string&) {
      std::lock_guard lock(events->mutex);
      events->failed_generation[index] = generation;
    };
    auto built = side.input()
                     ? backend_->build_input_stream(device, c, make_input_callback(c, side.ring), on_error)
                     : backend_->build_output_stream(device, c, make_output_callback(c, side.ring), on_error);
    if (!built.ok()) return fail(side, built.error());
    std::unique_ptr<AudioStream> stream = std::move(built.value());
    if (AudioStatus played = stream->play(); !played.ok) {
      stream.reset();
      return fail(side, played.error);
    }
    side.stream = std::move(stream);
    side.generation = generation;
    side.opened_name = name;
    side.lost = false;
    side.status->set(side.ok_text(name));
    return true;
  }

  bool fail(Side& side, const std::string& reason) {
    side.status->set(side.problem_text(reason));
    return false;
  }

  static void empty_ring(Side& side) {
    std::lock_guard lock(side.ring->mutex);
    side.ring->samples.clear();
    side.ring->burst_samples = 0;  // the next device shows its own
  }

  void handle_events() {
    bool changed = false;
    std::uint64_t failed[2];
    {
      std::lock_guard lock(events_->mutex);
      changed = std::exchange(events_->devices_changed, false);
      failed[0] = std::exchange(events_->failed_generation[0], 0);
      failed[1] = std::exchange(events_->failed_generation[1], 0);
    }
    const double now = clock_seconds();
    for (Side* side : {&speakers_, &mic_}) {
      const std::uint64_t f = failed[index_of(side->direction)];
      if (f != 0 && f == side->generation && side->stream) {
        // The device failed or went away under a started stream: say so and
        // keep trying the same choice.
        side->stream.reset();
        side->generation = 0;
        side->lost = true;
        side->status->set(side->problem_text(side->opened_name + " was lost; waiting for it to return"));
        // A device that keeps failing is retried on the slow timer, not in a loop.
        if (now >= side->next_retry_s) reopen(*side, now);
      } else if (side->lost && (changed || now >= side->next_retry_s)) {
        reopen(*side, now);
      }
    }
  }

  // Reopens a lost stream: the named device once it is back, or the default
  // when the default was chosen (or stood in for a name that was never found).
  void reopen(Side& side, double now) {
    side.next_retry_s = now + kReopenRetrySeconds;
    AudioDeviceRef device;
    const bool named = side.requested && !side.requested->empty();
    if (named) device = find_named_device(*backend_, side.direction, *side.requested);
    if (!device && (!named || side.fell_back)) device = backend_->default_device(side.direction);
    if (!device) return;
    if (side.input()) empty_ring(side);
    if (open(side, *device)) side.lost = false;
  }

  std::shared_ptr<AudioBackend> backend_;
  std::shared_ptr<DeviceEvents> events_;
  Side mic_;
  Side speakers_;
  std::uint64_t generations_ = 0;
};

}  // namespace

std::optional<std::string> audio_device_name(const AudioDevice& device) { return device.name(); }

AudioDeviceRef find_audio_device(AudioBackend& backend, AudioDirection direction,
                                 const std::optional<std::string>& name) {
  if (name && !name->empty()) {
    if (auto device = find_named_device(backend, direction, *name)) return device;
  }
  return backend.default_device(direction);
}

std::vector<std::string> list_audio_device_names(AudioBackend& backend, AudioDirection direction) {
  std::vector<std::string> names;
  auto devices = backend.devices(direction);
  if (!devices.ok()) return names;
  for (const auto& device : devices.value()) {
    if (auto name = audio_device_name(*device)) names.push_back(std::move(*name));
  }
  return names;
}

AudioDeviceLists list_audio_devices(AudioBackend& backend) {
  AudioDeviceLists lists;
  lists.inputs = list_audio_device_names(backend, AudioDirection::Input);
  lists.outputs = list_audio_device_names(backend, AudioDirection::Output);
  return lists;
}

AudioDeviceLists list_audio_devices() { return list_audio_devices(*make_default_audio_backend()); }

void refresh_audio_devices(AudioBackend& backend, Sender<AudioDeviceLists> sender) {
  sender.try_send(list_audio_devices(backend));  // a receiver that is gone gets nothing, without a report
}

void refresh_audio_devices(Sender<AudioDeviceLists> sender) {
  auto backend = make_default_audio_backend();
  refresh_audio_devices(*backend, std::move(sender));
}

void run_audio_devices(std::shared_ptr<AudioBackend> backend, Receiver<DeviceCommand> commands,
                       SharedSampleRing mic_ring, SharedSampleRing speaker_ring, SharedStatusText mic_status,
                       SharedStatusText speaker_status) {
  DeviceThread thread(std::move(backend), std::move(mic_ring), std::move(speaker_ring), std::move(mic_status),
                      std::move(speaker_status));
  thread.run(commands);
}

void run_audio_devices(Receiver<DeviceCommand> commands, SharedSampleRing mic_ring, SharedSampleRing speaker_ring,
                       SharedStatusText mic_status, SharedStatusText speaker_status) {
  run_audio_devices(make_default_audio_backend(), std::move(commands), std::move(mic_ring),
                    std::move(speaker_ring), std::move(mic_status), std::move(speaker_status));
}

}  // namespace vesperine
