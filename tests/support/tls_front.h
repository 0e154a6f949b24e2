#pragma once
// RTMPS for the streaming tests, all on 127.0.0.1: certificates made with the
// openssl tool, and stunnel in front of a local RTMP receiver.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace vesperine::test {

struct KeyPair {
  std::filesystem::path cert, key;  // PEM files
};

// A certificate authority of the test's own, in `folder`. ok() is false when
// the openssl tool failed.
class TestAuthority {
 public:
  explicit TestAuthority(std::filesystem::path folder);
  bool ok() const { return ok_; }
  const std::filesystem::path& cert() const { return ca_.cert; }
  // A server certificate signed by this authority; `san` as openssl writes a
  // subjectAltName ("IP:127.0.0.1", "DNS:other.example"). Nothing on failure.
  std::optional<KeyPair> issue(const std::string& name, const std::string& san) const;

 private:
  std::filesystem::path folder_;
  KeyPair ca_;
  bool ok_ = false;
};

// A certificate that signs itself (trusted by nobody).
std::optional<KeyPair> self_signed(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& san);

// stunnel on a free port of 127.0.0.1, serving `pair` and passing each
// connection on to 127.0.0.1:target_port. Waits until its own stunnel listens
// there (up to 60 s), on another port when another program took the first.
class TlsFront {
 public:
  TlsFront(const std::filesystem::path& folder, const KeyPair& pair, std::uint16_t target_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  bool listening() const { return listening_; }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  bool listening_ = false;
  std::optional<Process> process_;
};

}  // namespace vesperine::test
