// Windows side of the TCP helpers (see net.h): Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/net.h"
#include "platform/text_path.h"
#include "platform/win_common.h"

namespace vesperine {

static_assert(sizeof(sockaddr_storage) <= sizeof(ResolvedAddress::bytes));
static_assert(sizeof(SOCKET) == sizeof(Socket::Handle));
static_assert(static_cast<Socket::Handle>(INVALID_SOCKET) == Socket::kNone);

namespace {

// Winsock is started once, by whichever thread first needs it (a function-local
// static is initialised exactly once even when threads race), and never
// stopped: sockets may be in use until the process ends.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// The system's text for a Winsock or Win32 error, to sit inside a sentence of ours.
std::string error_text(int code) { return system_error_text(static_cast<DWORD>(code), "network error"); }

SOCKET sock_of(Socket::Handle h) { return static_cast<SOCKET>(h); }

// A socket no child process inherits: the program's children (FFmpeg, players)
// must not keep a listener or a connection open after the program closed it.
SOCKET new_socket(int family) {
  if (!winsock_ready()) return INVALID_SOCKET;
  SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
    // Systems that predate the flag: clear the inherit bit by hand.
    s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  return s;
}

// A UDP socket no child process inherits.
SOCKET new_udp_socket() {
  if (!winsock_ready()) return INVALID_SOCKET;
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
    s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  return s;
}

// Takes a socket into a Socket; the last error survives a failed one's close.
Socket adopt(SOCKET s) {
  if (s == INVALID_SOCKET) return Socket();
  return Socket(static_cast<Socket::Handle>(s));
}

void close_keeping_error(SOCKET s) {
  const int e = ::WSAGetLastError();
  ::closesocket(s);
  ::WSASetLastError(e);
}

sockaddr_in loopback_in(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Waits until `s` is ready to write (connected) or failed, up to timeout_ms.
// 1: ready, 0: time ran out, -1: select failed. select, not WSAPoll: WSAPoll on
// older Windows never reports a refused non-blocking connect.
int wait_connected(SOCKET s, long long timeout_ms) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv{};
  timeout_ms = std::max<long long>(0, timeout_ms);
  tv.tv_sec = static_cast<long>(timeout_ms / 1000);
  tv.tv_usec = static_cast<long>((timeout_ms % 1000) * 1000);
  const int r = ::select(0, nullptr, &writable, &failed, &tv);
  return r < 0 ? -1 : r == 0 ? 0 : 1;
}

bool set_blocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// One connect to `address`, within `timeout_ms`. On failure `code` is the reason.
SOCKET connect_one(const sockaddr* address, int length, long long timeout_ms, int& code) {
  const SOCKET s = new_socket(address->sa_family);
  if (s == INVALID_SOCKET) {
    code = ::WSAGetLastError();
    return INVALID_SOCKET;
  }
  if (!set_blocking(s, false)) {
    code = ::WSAGetLastError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  if (::connect(s, address, length) != 0) {
    code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    const int ready = wait_connected(s, timeout_ms);
    if (ready <= 0) {
      code = ready == 0 ? WSAETIMEDOUT : ::WSAGetLastError();
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    int so_error = 0;
    int len = sizeof so_error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
      so_error = ::WSAGetLastError();
    if (so_error != 0) {
      code = so_error;
      ::closesocket(s);
      return INVALID_SOCKET;
    }
  }
  // Back to blocking mode for the caller.
  if (!set_blocking(s, true)) {
    code = ::WSAGetLastError();
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  code = 0;
  return s;
}

}  // namespace

void Socket::reset() {
  if (handle_ != kNone) ::closesocket(sock_of(handle_));
  handle_ = kNone;
}

bool Socket::send_all(const void* data, std::size_t size) {
  if (handle_ == kNone) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const int n = ::send(sock_of(handle_), p, chunk, 0);
    if (n == SOCKET_ERROR) {
      if (::WSAGetLastError() == WSAEINTR) continue;
      return false;  // WSAECONNRESET, WSAECONNABORTED...: the peer is gone
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long Socket::receive_some(void* buffer, std::size_t size) {
  if (handle_ == kNone) return -1;
  const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  for (;;) {
    const int n = ::recv(sock_of(handle_), static_cast<char*>(buffer), chunk, 0);
    if (n != SOCKET_ERROR) return n;  // 0: the peer closed its side
    if (::WSAGetLastError() != WSAEINTR) return -1;
  }
}

bool Socket::set_nodelay() {
  BOOL one = TRUE;
  return handle_ != kNone &&
         ::setsockopt(sock_of(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) == 0;
}

bool Socket::set_send_buffer(int bytes) {
  return handle_ != kNone && ::setsockopt(sock_of(handle_), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                                          sizeof bytes) == 0;
}

ResolvedAddress loopback_address(std::uint16_t port) {
  ResolvedAddress out;
  const sockaddr_in in = loopback_in(port);
  std::memcpy(out.bytes.data(), &in, sizeof in);
  out.length = sizeof in;
  return out;
}

LoopbackListener::LoopbackListener(int backlog) {
  const SOCKET s = new_socket(AF_INET);
  if (s == INVALID_SOCKET) {
    error_ = winsock_ready() ? error_text(::WSAGetLastError()) : "Windows networking could not be started";
    return;
  }
  // Without it another program could bind the same port with SO_REUSEADDR and
  // take connections meant for us.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in a = loopback_in(0);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error_ = error_text(::WSAGetLastError());
    close_keeping_error(s);
    return;
  }
  port_ = ntohs(a.sin_port);
  socket_ = adopt(s);
}

// SO_EXCLUSIVEADDRUSE keeps another program's SO_REUSEADDR bind off the port.
HeldLoopbackPort::HeldLoopbackPort(Kind kind) {
  // The number the system picks for TCP may be taken for UDP; those tried are
  // kept until the end so that the next pick is another.
  std::vector<Socket> tried;
  for (int attempt = 0; attempt < 16; ++attempt) {
    Socket tcp = adopt(new_socket(AF_INET));
    if (!tcp) return;
    const SOCKET t = sock_of(tcp.handle_);
    BOOL exclusive = TRUE;
    ::setsockopt(t, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in a = loopback_in(0);
    int len = sizeof a;
    if (::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(t, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    const std::uint16_t port = ntohs(a.sin_port);
    Socket udp;
    if (kind == Kind::TcpAndUdp) {
      udp = adopt(new_udp_socket());
      if (!udp) return;
      const SOCKET d = sock_of(udp.handle_);
      ::setsockopt(d, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
      sockaddr_in u = loopback_in(port);
      if (::bind(d, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
        if (::WSAGetLastError() != WSAEADDRINUSE && ::WSAGetLastError() != WSAEACCES) return;
        tried.push_back(std::move(tcp));
        continue;
      }
    }
    port_ = port;
    tcp_ = std::move(tcp);
    udp_ = std::move(udp);
    return;
  }
}

Socket LoopbackListener::accept(int timeout_ms) {
  if (!socket_) return Socket();
  const SOCKET listening = sock_of(socket_.handle_);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listening, &readable);
  timeval tv{};
  const int wait_ms = std::max(0, timeout_ms);
  tv.tv_sec = wait_ms / 1000;
  tv.tv_usec = (wait_ms % 1000) * 1000;
  if (::select(0, &readable, nullptr, nullptr, &tv) <= 0) return Socket();
  const SOCKET s = ::accept(listening, nullptr, nullptr);
  if (s == INVALID_SOCKET) return Socket();
  // An accepted socket takes the listener's non-blocking mode but not its
  // creation flags: keep it out of children by hand, and blocking for the caller.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  set_blocking(s, true);
  return adopt(s);
}

std::optional<std::vector<ResolvedAddress>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                        std::string& error) {
  if (!winsock_ready()) {
    error = "Windows networking could not be started";
    return std::nullopt;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  // The wide call: a host name typed with letters beyond ASCII reaches the resolver intact.
  const std::wstring name = wide_from_utf8(host);
  const std::wstring service = std::to_wstring(port);
  const int r = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list);
  if (r != 0) {
    error = error_text(r);
    return std::nullopt;
  }
  std::vector<ResolvedAddress> out;
  for (ADDRINFOW* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    std::memcpy(a.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  ::FreeAddrInfoW(list);
  return out;
}

Socket connect_any(const std::vector<ResolvedAddress>& addresses, int timeout_ms, std::string& error) {
  using namespace std::chrono;
  if (!winsock_ready()) {
    error = "Windows networking could not be started";
    return Socket();
  }
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  int last_error = addresses.empty() ? WSAEADDRNOTAVAIL : WSAETIMEDOUT;
  for (const auto& a : addresses) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      last_error = WSAETIMEDOUT;
      break;
    }
    sockaddr_storage address{};
    std::memcpy(&address, a.bytes.data(), std::min(a.length, sizeof address));
    int code = 0;
    const SOCKET s =
        connect_one(reinterpret_cast<const sockaddr*>(&address), static_cast<int>(a.length), left, code);
    if (s != INVALID_SOCKET) return adopt(s);
    last_error = code;
    if (code == WSAETIMEDOUT && steady_clock::now() >= deadline) break;  // the whole time is used up
  }
  error = error_text(last_error);
  return Socket();
}

// FFmpeg's TLS on Windows reads the system's certificate store itself.
std::optional<std::filesystem::path> system_trusted_authorities_file() { return std::nullopt; }

}  // namespace vesperine
