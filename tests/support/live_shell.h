#pragma once
// What a test of the real window going live needs before the App starts: a
// private PulseAudio server, an X server the window opens on, a folder for the
// settings and recordings, and an RTMP receiver on 127.0.0.1 that accepts one key.
//
//   test::LiveShellSetup around("evening-service-key");
//   ASSERT_TRUE(around.ready()) << around.error();
//   auto& [pulse, x, dir, receiver] = around;

#include <cstdlib>
#include <string>

#include "support/pulse_server.h"
#include "support/rtmp_receiver.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace vesperine::test {

struct LiveShellSetup {
  explicit LiveShellSetup(const std::string& key)
      : pulse(), x(1920, 1080), dir(), receiver(dir.path() / "received.flv", key) {
    if (!x.display().empty()) setenv("DISPLAY", x.display().c_str(), 1);
  }

  bool ready() const { return pulse.running() && !x.display().empty() && receiver.listening(); }
  std::string error() const {
    if (!pulse.running()) return "PulseAudio: " + pulse.error();
    if (x.display().empty()) return "no X server";
    if (!receiver.listening()) return "the RTMP receiver is not listening";
    return "";
  }

  PulseServer pulse;
  XvfbServer x;
  TempDir dir;
  RtmpReceiver receiver;
};

}  // namespace vesperine::test
