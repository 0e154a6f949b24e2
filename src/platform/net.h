// TCP helpers: a loopback port held so that nobody answers on it, a small
// loopback listener, and an outward connect with a time-out
// that tries every address a name resolves to, and the system's file of trusted
// certificate authorities. Sockets are owned by `Socket`, whose system handle
// stays inside this layer; callers send and receive through it.
// Linux (net_linux.cpp): POSIX sockets, getaddrinfo, non-blocking connect +
// poll, every socket close-on-exec, the error texts of strerror/gai_strerror.
// Windows (net_win.cpp): Winsock 2, started once by the first caller;
// GetAddrInfoW with the host as UTF-16, non-blocking connect + select, sockets
// never inherited by children, the system's error texts
// from FormatMessageW; trusted authorities there are in the system store, which
// FFmpeg's TLS reads itself, so there is no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesperine {

// One connected TCP socket, closed when the object goes. Move-only. Writes to
// a peer that has gone fail (they never end the program).
class Socket {
 public:
  // The system's handle, as a number wide enough for both systems' kinds.
  using Handle = std::intptr_t;
  static constexpr Handle kNone = -1;

  Socket() = default;
  explicit Socket(Handle handle) : handle_(handle) {}
  ~Socket() { reset(); }
  Socket(Socket&& o) noexcept : handle_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = o.release();
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  explicit operator bool() const { return handle_ != kNone; }
  void reset();

  // Every byte, retrying short sends; false on any failure (the peer gone).
  bool send_all(const void* data, std::size_t size);
  // One receive: bytes received, 0 when the peer closed, -1 on failure.
  long receive_some(void* buffer, std::size_t size);
  // Asks for TCP_NODELAY; false when refused.
  bool set_nodelay();
  // Asks for a send buffer of `bytes` (SO_SNDBUF; the system may round it),
  // which also keeps it from growing by itself; false when refused.
  bool set_send_buffer(int bytes);

 private:
  friend class LoopbackListener;
  friend class HeldLoopbackPort;
  Handle release() {
    const Handle h = handle_;
    handle_ = kNone;
    return h;
  }
  Handle handle_ = kNone;
};

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class LoopbackListener {
 public:
  // backlog as for listen(2); a listener is valid() when it is listening.
  explicit LoopbackListener(int backlog = 16);
  bool valid() const { return static_cast<bool>(socket_); }
  std::uint16_t port() const { return port_; }
  // The system's text for why it is not listening.
  const std::string& error() const { return error_; }
  // Waits up to timeout_ms for one connection.
  Socket accept(int timeout_ms);

 private:
  Socket socket_;
  std::uint16_t port_ = 0;
  std::string error_;
};

// A port on 127.0.0.1 that nobody else can be given while this object lives:
// a TCP socket is bound to it and never listens, so a connection to it is
// refused, and no other socket (SO_REUSEADDR or not) can listen there or be
// handed it by the system. With `udp` the same number is held for UDP too,
// where a datagram is answered by nothing: a dead SRT destination. Move-only;
// valid() is false when no such port could be had.
class HeldLoopbackPort {
 public:
  enum class Kind { Tcp, TcpAndUdp };
  explicit HeldLoopbackPort(Kind kind = Kind::Tcp);
  bool valid() const { return static_cast<bool>(tcp_); }
  std::uint16_t port() const { return port_; }

 private:
  Socket tcp_, udp_;
  std::uint16_t port_ = 0;
};

// One address a name resolved to, as the system's address bytes.
struct ResolvedAddress {
  std::array<unsigned char, 128> bytes{};  // room for any address family
  std::size_t length = 0;
};

// 127.0.0.1:port as a resolved address.
ResolvedAddress loopback_address(std::uint16_t port);

// Resolves host and port for a TCP connection. On failure returns nothing with
// the resolver's error text in `error`.
std::optional<std::vector<ResolvedAddress>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                        std::string& error);

// Tries every address in order until one connects, all within timeout_ms in
// total. On failure the connection is empty and `error` holds the system's text
// for the last failure (its time-out text, "Connection timed out" on Linux,
// when the time ran out).
Socket connect_any(const std::vector<ResolvedAddress>& addresses, int timeout_ms, std::string& error);

// The system's bundle of trusted certificate authorities (PEM) that FFmpeg's TLS
// checks servers against: the first that exists of the Debian/Ubuntu, Fedora,
// openSUSE and Alpine locations. Nothing when none does; FFmpeg's TLS library
// then uses its own default.
std::optional<std::filesystem::path> system_trusted_authorities_file();

}  // namespace vesperine
