// Linux side of the TCP helpers (see net.h).
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>

namespace vesperine {

namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

std::optional<std::uint16_t> free_loopback_port(std::string& error) {
  LoopbackListener listener(1);
  if (!listener.valid()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return listener.port();
}

UniqueFd connect_loopback(std::uint16_t port) {
  ignore_sigpipe();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_in a = loopback_address(port);
  int r;
  do {
    r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    fd.reset();
    errno = e;
  }
  return fd;
}

bool set_tcp_nodelay(int fd) {
  int one = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

LoopbackListener::LoopbackListener(int backlog) {
  ignore_sigpipe();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  sockaddr_in a = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  if (::listen(fd.get(), backlog) != 0) return;
  socklen_t len = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
  port_ = ntohs(a.sin_port);
  fd_ = std::move(fd);
}

UniqueFd LoopbackListener::accept(int timeout_ms) {
  if (!fd_) return UniqueFd();
  pollfd p{fd_.get(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return UniqueFd();
  return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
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
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

UniqueFd connect_any(const std::vector<ResolvedAddress>& addresses, int timeout_ms, std::string& error) {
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
    UniqueFd fd(::socket(a.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      last_error = errno;
      continue;
    }
    int r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length);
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
    return fd;
  }
  if (addresses.empty()) last_error = EADDRNOTAVAIL;
  error = std::strerror(last_error);
  return UniqueFd();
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
