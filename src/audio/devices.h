// The "audio-devices" thread, which owns the microphone stream (feeding
// mic_ring) and the room-speaker stream (draining speaker_ring), and the
// device-list job behind the device choosers.
//
// The thread applies DeviceCommands one at a time, in the order sent: it closes
// the stream of that direction, finds the device (an empty or unknown name means
// the default), opens it in its own default format and writes one status text.
// When a started stream's device fails or disappears, the status says so and
// the thread reopens the same device once it is back (or the new default, when
// the default was what the operator chose).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio_backend.h"
#include "platform/channel.h"

namespace vesperine {

// The first device of the direction whose name equals `name` byte for byte;
// otherwise (no name, empty name, no match) the direction's default device;
// null only when there is no default either.
AudioDeviceRef find_audio_device(AudioBackend& backend, AudioDirection direction,
                                 const std::optional<std::string>& name);

// The device's name as the device layer reports it; absent when unreadable.
std::optional<std::string> audio_device_name(const AudioDevice& device);

// Names of every device of the direction whose name can be read, in the
// layer's order; empty when enumeration fails.
std::vector<std::string> list_audio_device_names(AudioBackend& backend, AudioDirection direction);

// The message of one device-list job: input names first, then output names.
struct AudioDeviceLists {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// Both directions' device names, listed now (blocks on the device layer).
AudioDeviceLists list_audio_devices(AudioBackend& backend);
AudioDeviceLists list_audio_devices();

// Body of the device-list job thread: lists both directions, sends one message
// (dropped silently when the receiver is gone) and releases the sender.
void refresh_audio_devices(Sender<AudioDeviceLists> sender);
void refresh_audio_devices(AudioBackend& backend, Sender<AudioDeviceLists> sender);

// The thread body on a given device layer (run_audio_devices, declared with the
// engine, uses the platform's default layer). Returns when every sender of
// `commands` is gone, dropping the speaker stream first, then the microphone.
void run_audio_devices(std::shared_ptr<AudioBackend> backend, Receiver<DeviceCommand> commands,
                       SharedSampleRing mic_ring, SharedSampleRing speaker_ring, SharedStatusText mic_status,
                       SharedStatusText speaker_status);

}  // namespace vesperine
