// Loopback helpers only the tests and benchmarks use, built on the platform's
// sockets: a port that was free a moment ago, and one connection attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net.h"

namespace vesperine::test {

// A port on 127.0.0.1 that was free a moment ago: a listener is opened on a
// port of the system's choosing, its port read and the listener closed again.
// Anyone may take it after that. Nothing, with the system's words in `error`,
// when no listener could be opened.
inline std::optional<std::uint16_t> free_loopback_port(std::string& error) {
  LoopbackListener listener(1);
  if (!listener.valid()) {
    error = listener.error();
    return std::nullopt;
  }
  return listener.port();
}

// One connection attempt to 127.0.0.1:port; loopback answers or refuses at
// once, so half a second is plenty. Empty on failure.
inline Socket connect_loopback(std::uint16_t port) {
  std::string error;
  return connect_any({loopback_address(port)}, 500, error);
}

}  // namespace vesperine::test
