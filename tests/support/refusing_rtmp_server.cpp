#include "support/refusing_rtmp_server.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

namespace vesperine::test {

namespace {

constexpr std::size_t kHandshakeBytes = 1536;
constexpr std::size_t kDefaultChunkBytes = 128;
constexpr std::uint8_t kSetChunkSize = 1;
constexpr std::uint8_t kCommand = 20;  // an AMF0 command message

bool read_exact(Socket& s, void* buffer, std::size_t size) {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const long got = s.receive_some(at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t big_endian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// ---- AMF0, as much as a publisher's calls and our answers need ----

using Bytes = std::vector<std::uint8_t>;

void put_string_body(Bytes& out, const std::string& s) {
  out.push_back(static_cast<std::uint8_t>(s.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
void put_string(Bytes& out, const std::string& s) {
  out.push_back(0x02);
  put_string_body(out, s);
}
void put_number(Bytes& out, double n) {
  out.push_back(0x00);
  std::uint64_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void put_null(Bytes& out) { out.push_back(0x05); }
void put_object(Bytes& out, const std::vector<std::pair<std::string, std::string>>& fields) {
  out.push_back(0x03);
  for (const auto& [name, value] : fields) {
    put_string_body(out, name);
    put_string(out, value);
  }
  out.insert(out.end(), {0x00, 0x00, 0x09});
}

struct Reader {
  const Bytes& b;
  std::size_t at = 0;
  std::optional<std::string> string() {
    if (at + 3 > b.size() || b[at] != 0x02) return std::nullopt;
    const std::size_t n = big_endian(&b[at + 1], 2);
    if (at + 3 + n > b.size()) return std::nullopt;
    std::string s(b.begin() + static_cast<long>(at + 3), b.begin() + static_cast<long>(at + 3 + n));
    at += 3 + n;
    return s;
  }
  std::optional<double> number() {
    if (at + 9 > b.size() || b[at] != 0x00) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i) bits = bits << 8 | b[at + i];
    double n;
    std::memcpy(&n, &bits, sizeof n);
    at += 9;
    return n;
  }
  void skip_null() {
    if (at < b.size() && b[at] == 0x05) ++at;
  }
};

// One message in chunks of the default size, each after the first with a
// header of its chunk stream alone.
Bytes message(std::uint8_t chunk_stream, std::uint8_t type, std::uint32_t stream_id, const Bytes& payload) {
  Bytes out = {chunk_stream, 0, 0, 0,
               static_cast<std::uint8_t>(payload.size() >> 16), static_cast<std::uint8_t>(payload.size() >> 8),
               static_cast<std::uint8_t>(payload.size()), type};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(stream_id >> (8 * i)));  // little-endian
  for (std::size_t i = 0; i < payload.size(); i += kDefaultChunkBytes) {
    if (i > 0) out.push_back(static_cast<std::uint8_t>(0xC0 | chunk_stream));
    out.insert(out.end(), payload.begin() + static_cast<long>(i),
               payload.begin() + static_cast<long>(std::min(payload.size(), i + kDefaultChunkBytes)));
  }
  return out;
}

// Reads chunks until one message is whole.
class MessageReader {
 public:
  explicit MessageReader(Socket& s) : s_(s) {}
  struct Message {
    std::uint8_t type = 0;
    Bytes payload;
  };
  std::optional<Message> next() {
    for (;;) {
      std::uint8_t first;
      if (!read_exact(s_, &first, 1)) return std::nullopt;
      const int format = first >> 6;
      std::uint32_t id = first & 0x3F;
      if (id < 2) {
        std::uint8_t more[2] = {0, 0};
        if (!read_exact(s_, more, id == 0 ? 1 : 2)) return std::nullopt;
        id = 64 + more[0] + (id == 1 ? more[1] * 256u : 0u);
      }
      Partial& p = partial_[id];
      std::uint8_t header[11];
      const int header_bytes = format == 0 ? 11 : format == 1 ? 7 : format == 2 ? 3 : 0;
      if (!read_exact(s_, header, static_cast<std::size_t>(header_bytes))) return std::nullopt;
      if (format <= 1) {
        p.length = big_endian(header + 3, 3);
        p.type = header[6];
      }
      if (header_bytes > 0 && big_endian(header, 3) == 0xFFFFFF) {
        std::uint8_t extended[4];
        if (!read_exact(s_, extended, 4)) return std::nullopt;
      }
      const std::size_t want = std::min<std::size_t>(chunk_bytes_, p.length - p.payload.size());
      const std::size_t had = p.payload.size();
      p.payload.resize(had + want);
      if (!read_exact(s_, p.payload.data() + had, want)) return std::nullopt;
      if (p.payload.size() < p.length) continue;
      Message m{p.type, std::move(p.payload)};
      p.payload.clear();
      if (m.type == kSetChunkSize && m.payload.size() >= 4) chunk_bytes_ = big_endian(m.payload.data(), 4) & 0x7FFFFFFF;
      return m;
    }
  }

 private:
  struct Partial {
    std::uint32_t length = 0;
    std::uint8_t type = 0;
    Bytes payload;
  };
  Socket& s_;
  std::size_t chunk_bytes_ = kDefaultChunkBytes;
  std::map<std::uint32_t, Partial> partial_;
};

}  // namespace

RefusingRtmpServer::RefusingRtmpServer(std::string description, RefuseAt at)
    : description_(std::move(description)), at_(at) {
  if (listener_.valid()) thread_ = std::thread([this] { serve(); });
}

RefusingRtmpServer::~RefusingRtmpServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string RefusingRtmpServer::server() const { return "rtmp://127.0.0.1:" + std::to_string(listener_.port()) + "/live"; }

std::vector<std::string> RefusingRtmpServer::refused_keys() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::size_t RefusingRtmpServer::rejected_connections() const {
  std::lock_guard lock(mutex_);
  return rejected_;
}

void RefusingRtmpServer::serve() {
  while (!stopping_) {
    Socket client = listener_.accept(100);
    if (client) refuse(client);
  }
}

void RefusingRtmpServer::refuse(Socket& client) {
  // The handshake: the publisher's version and random bytes, ours, and its echo.
  Bytes hello(1 + kHandshakeBytes);
  if (!read_exact(client, hello.data(), hello.size())) return;
  Bytes answer(1 + 2 * kHandshakeBytes, 0);
  answer[0] = 3;
  if (!client.send_all(answer.data(), answer.size())) return;
  Bytes echo(kHandshakeBytes);
  if (!read_exact(client, echo.data(), echo.size())) return;

  MessageReader reader(client);
  while (std::optional<MessageReader::Message> m = reader.next()) {
    if (m->type != kCommand) continue;
    Reader r{m->payload};
    const std::optional<std::string> command = r.string();
    const std::optional<double> transaction = r.number();
    if (!command || !transaction) return;
    Bytes reply;
    std::uint32_t stream_id = 0;
    if (*command == "connect" && at_ == RefuseAt::Connect) {
      {
        std::lock_guard lock(mutex_);
        ++rejected_;
      }
      put_string(reply, "_error");
      put_number(reply, *transaction);
      put_null(reply);
      put_object(reply,
                 {{"level", "error"}, {"code", "NetConnection.Connect.Rejected"}, {"description", description_}});
    } else if (*command == "connect") {
      put_string(reply, "_result");
      put_number(reply, *transaction);
      put_object(reply, {{"fmsVer", "FMS/3,0,1,123"}});
      put_object(reply, {{"level", "status"}, {"code", "NetConnection.Connect.Success"}, {"description", "Connected."}});
    } else if (*command == "createStream") {
      put_string(reply, "_result");
      put_number(reply, *transaction);
      put_null(reply);
      put_number(reply, 1);
    } else if (*command == "publish") {
      r.skip_null();
      {
        std::lock_guard lock(mutex_);
        refused_.push_back(r.string().value_or(""));
      }
      put_string(reply, "onStatus");
      put_number(reply, 0);
      put_null(reply);
      put_object(reply, {{"level", "error"}, {"code", "NetStream.Publish.BadName"}, {"description", description_}});
      stream_id = 1;
    } else {
      continue;  // releaseStream, FCPublish: nothing the publisher waits for
    }
    const Bytes bytes = message(3, kCommand, stream_id, reply);
    if (!client.send_all(bytes.data(), bytes.size())) return;
  }
  // The publisher closed the connection, as it does once refused: a close of
  // ours before it had read the refusal could lose it.
}

}  // namespace vesperine::test
