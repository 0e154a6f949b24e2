// Linux side of the TCP helpers (see net.h).
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/process.h"

namespace vesperine {

static_assert(sizeof(sockaddr_storage) <= sizeof(ResolvedAddress::bytes));

namespace {

sockaddr_in loopback_in(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int fd_of(Socket::Handle h) { return static_cast<int>(h); }

// Takes a descriptor into a Socket; errno survives a failed one's close.
Socket adopt(UniqueFd fd) {
  if (!fd) return Socket();
  return Socket(static_cast<Socket::Handle>(fd.release()));
}

}  // namespace

void Socket::reset() {
  if (handle_ != kNone) ::close(fd_of(handle_));
  handle_ = kNone;
}

bool Socket::send_all(const void* data, std::size_t size) {
  return handle_ != kNone && write_all(fd_of(handle_), data, size);
}

long Socket::receive_some(void* buffer, std::size_t size) {
  if (handle_ == kNone) return -1;
  return read_some(fd_of(handle_), buffer, size);
}

bool Socket::set_nodelay() {
  int one = 1;
  return handle_ != kNone && ::setsockopt(fd_of(handle_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool Socket::set_send_buffer(int bytes) {
  return handle_ != kNone && ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

ResolvedAddress loopback_address(std::uint16_t port) {
  ResolvedAddress out;
  const sockaddr_in in = loopback_in(port);
  std::memcpy(out.bytes.data(), &in, sizeof in);
  out.length = sizeof in;
  return out;
}

LoopbackListener::LoopbackListener(int backlog) {
  ignore_sigpipe();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = loopback_in(0);
  socklen_t len = sizeof a;
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), backlog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    const int e = errno;
    error_ = std::strerror(e);
    fd.reset();
    errno = e;
    return;
  }
  port_ = ntohs(a.sin_port);
  socket_ = adopt(std::move(fd));
}

// No SO_REUSEADDR here: Linux lets a socket that asks for it bind beside a
// bound, non-listening one only when both asked, so FFmpeg's listener (which
// asks) is kept off the port as well as the system's own choice of ports.
HeldLoopbackPort::HeldLoopbackPort(Kind kind) {
  // The number the system picks for TCP may be taken for UDP; those tried are
  // kept until the end so that the next pick is another.
  std::vector<UniqueFd> tried;
  for (int attempt = 0; attempt < 16; ++attempt) {
    UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!tcp) return;
    sockaddr_in a = loopback_in(0);
    socklen_t len = sizeof a;
    if (::bind(tcp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    const std::uint16_t port = ntohs(a.sin_port);
    UniqueFd udp;
    if (kind == Kind::TcpAndUdp) {
      udp = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      if (!udp) return;
      sockaddr_in u = loopback_in(port);
      if (::bind(udp.get(), reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
        if (errno != EADDRINUSE) return;
        tried.push_back(std::move(tcp));
        continue;
      }
    }
    port_ = port;
    tcp_ = adopt(std::move(tcp));
    udp_ = adopt(std::move(udp));
    return;
  }
}

Socket LoopbackListener::accept(int timeout_ms) {
  if (!socket_) return Socket();
  const int listening = fd_of(socket_.handle_);
  pollfd p{listening, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return Socket();
  return adopt(UniqueFd(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)));
}

std::optional<std::vector<ResolvedAddress>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                        std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (r != 0) {
    error = r == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(r);
    return std::nullopt;
  }
  std::vector<ResolvedAddress> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    std::memcpy(a.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

Socket connect_any(const std::vector<ResolvedAddress>& addresses, int timeout_ms, std::string& error) {
  using namespace std::chrono;
  ignore_sigpipe();
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  int last_error = ETIMEDOUT;
  for (const auto& a : addresses) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      last_error = ETIMEDOUT;
      break;
    }
    sockaddr_storage address{};
    std::memcpy(&address, a.bytes.data(), std::min(a.length, sizeof address));
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      last_error = errno;
      continue;
    }
    int r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(a.length));
    if (r != 0 && errno != EINPROGRESS) {
      last_error = errno;
      continue;
    }
    if (r != 0) {
      pollfd p{fd.get(), POLLOUT, 0};
      int pr;
      do {
        const auto wait = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pr = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait)));
      } while (pr < 0 && errno == EINTR);
      if (pr == 0) {
        last_error = ETIMEDOUT;
        break;  // the whole time is used up
      }
      int so_error = 0;
      socklen_t len = sizeof so_error;
      if (pr < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) {
        last_error = errno;
        continue;
      }
      if (so_error != 0) {
        last_error = so_error;
        continue;
      }
    }
    // Back to blocking mode for the caller.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return adopt(std::move(fd));
  }
  if (addresses.empty()) last_error = EADDRNOTAVAIL;
  error = std::strerror(last_error);
  return Socket();
}

std::optional<std::filesystem::path> system_trusted_authorities_file() {
  static constexpr const char* kCandidates[] = {
      "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch, Alpine
      "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",              // openSUSE
  };
  for (const char* c : kCandidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return std::filesystem::path(c);
  }
  return std::nullopt;
}

}  // namespace vesperine
