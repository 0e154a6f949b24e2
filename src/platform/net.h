// TCP helpers: a free port on the loopback interface, connecting to a port on
// 127.0.0.1, a small loopback listener, and an outward connect with a time-out
// that tries every address a name resolves to, and the system's file of trusted
// certificate authorities.
// Linux: POSIX sockets, getaddrinfo, non-blocking connect + poll, every socket
// close-on-exec. Windows (left to write): Winsock with WSAStartup, WSAPoll and
// gai_strerrorW for the texts; trusted authorities there are in the system
// store, not in a file.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vesperine {

// A port on 127.0.0.1 that was free a moment ago: a listener is opened on port 0,
// its port read and the listener closed again. Nothing, with the system's error
// text in `error`, when that fails.
std::optional<std::uint16_t> free_loopback_port(std::string& error);

// One blocking connection attempt to 127.0.0.1:port (loopback answers or refuses
// at once). Empty on failure, errno kept.
UniqueFd connect_loopback(std::uint16_t port);

// Asks for TCP_NODELAY; false when refused.
bool set_tcp_nodelay(int fd);

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class LoopbackListener {
 public:
  // backlog as for listen(2); a listener is valid() when it is listening.
  explicit LoopbackListener(int backlog = 16);
  bool valid() const { return static_cast<bool>(fd_); }
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
  // Waits up to timeout_ms for one connection.
  UniqueFd accept(int timeout_ms);

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Resolves host and port for a TCP connection. On failure returns nothing with
// the resolver's error text in `error`.
std::optional<std::vector<ResolvedAddress>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                        std::string& error);

// Tries every address in order until one connects, all within timeout_ms in
// total. On failure the connection is empty and `error` holds the system's text
// for the last failure ("Connection timed out" when the time ran out).
UniqueFd connect_any(const std::vector<ResolvedAddress>& addresses, int timeout_ms, std::string& error);

// The system's bundle of trusted certificate authorities (PEM) that FFmpeg's TLS
// checks servers against: the first that exists of the Debian/Ubuntu, Fedora,
// openSUSE and Alpine locations. Nothing when none does; FFmpeg's TLS library
// then uses its own default.
std::optional<std::filesystem::path> system_trusted_authorities_file();

}  // namespace vesperine
