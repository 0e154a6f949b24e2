/*
 * Makes short-lived keys and certificates by running the openssl tool, and starts stunnel from a
 * written configuration so that a TLS port leads to a plain local one. Results pass between the
 * parts as file paths, so the folder must stay in place while a certificate or a front is in use.
 * The authority has to be made with success before it can issue, since signing reads its
 * certificate and key files. A failed openssl run shows as a false flag or an empty optional.
 */
#include "support/tls_front.h"

#include <chrono>
#include <thread>

#include "platform/net.h"
#include "support/rtmp_receiver.h"
#include "support/test_env.h"

namespace vesperine::test {

namespace {

// This limit holds for one openssl run; issue() makes two in turn, so it can take up to a minute.
constexpr int kOpensslTimeoutMs = 30000;

bool openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_with_timeout(argv, false, false, kOpensslTimeoutMs).success();
}

// Small EC keys: quick to make, and every TLS library here takes them.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Puts the key options between the subcommand and the rest: {"req", "-new"} becomes req -new
// -newkey ec ... -keyout .... The -nodes among them leaves the key file unencrypted, so no
// passphrase is asked for.
std::vector<std::string> with_key(std::vector<std::string> head, std::vector<std::string> tail) {
  head.insert(head.end(), kNewKey.begin(), kNewKey.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

TestAuthority::TestAuthority(std::filesystem::path folder) : folder_(std::move(folder)) {
  // Built from folder_, as the parameter has already been moved from. The paths are set before
  // openssl runs, so cert() names a file even when ok() is false.
  ca_ = {folder_ / "test-authority.crt", folder_ / "test-authority.key"};
  ok_ = openssl(with_key({"req", "-x509"},
                         {"-keyout", ca_.key.string(), "-out", ca_.cert.string(), "-days", "2", "-subj",
                          "/CN=Vesperine Test Authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"}));
}

std::optional<KeyPair> TestAuthority::issue(const std::string& name, const std::string& san) const {
  // The file names come from `name` alone, so issuing twice under one name overwrites the first
  // pair.
  const KeyPair pair{folder_ / (name + ".crt"), folder_ / (name + ".key")};
  const auto request = folder_ / (name + ".csr");
  const auto extensions = folder_ / (name + ".ext");
  // The extensions go to the signing step in a file, because openssl x509 -req does not by default
  // copy those of a request.
  write_file(extensions, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  if (!openssl(with_key({"req", "-new"},
                        {"-keyout", pair.key.string(), "-out", request.string(), "-subj", "/CN=" + name}))) {
    return std::nullopt;
  }
  if (!openssl({"x509", "-req", "-in", request.string(), "-CA", ca_.cert.string(), "-CAkey", ca_.key.string(),
                "-CAcreateserial", "-out", pair.cert.string(), "-days", "2", "-extfile", extensions.string()})) {
    return std::nullopt;
  }
  return pair;
}

std::optional<KeyPair> self_signed(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& san) {
  const KeyPair pair{folder / (name + ".crt"), folder / (name + ".key")};
  if (!openssl(with_key({"req", "-x509"}, {"-keyout", pair.key.string(), "-out", pair.cert.string(), "-days", "2",
                                           "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san}))) {
    return std::nullopt;
  }
  return pair;
}

TlsFront::TlsFront(const std::filesystem::path& folder, const KeyPair& pair, std::uint16_t target_port) {
  auto child = start_listening_child(
      [&](std::uint16_t port) {
        // The port is part of the file name, so an attempt on another port writes its own
        // configuration.
        const auto config = folder / ("stunnel-" + std::to_string(port) + ".conf");
        // Staying in the foreground keeps stunnel the process that was spawned, the one the
        // destructor kills; the empty pid setting means no pid file.
        write_file(config, "foreground = yes\npid =\n[rtmps]\naccept = 127.0.0.1:" + std::to_string(port) +
                               "\nconnect = 127.0.0.1:" + std::to_string(target_port) +
                               "\ncert = " + pair.cert.string() + "\nkey = " + pair.key.string() + "\n");
        SpawnOptions o;
        o.die_with_parent = true;
        return spawn_process({"stunnel4", config.string()}, o);
      },
      std::chrono::seconds(60));
  if (!child) return;
  port_ = child->port;
  process_ = std::move(child->process);
  listening_ = true;
}

TlsFront::~TlsFront() {
  // A reaped child's process id may already belong to another process, so it must not be
  // signalled.
  if (process_ && !process_->reaped()) {
    process_->kill();
    process_->wait();
  }
}

}  // namespace vesperine::test
