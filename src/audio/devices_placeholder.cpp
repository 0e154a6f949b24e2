#include "audio/audio_engine.h"

namespace vesperine {

// Until the sound-device layer is in, the device thread only takes its commands
// so that senders never pile them up. The statuses keep their first texts.
void run_audio_devices(Receiver<DeviceCommand> commands, SharedSampleRing, SharedSampleRing, SharedStatusText,
                       SharedStatusText) {
  while (commands.recv()) {
  }
}

}  // namespace vesperine
