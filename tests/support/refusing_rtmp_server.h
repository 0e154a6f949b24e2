#pragma once
// An RTMP server on 127.0.0.1 that refuses every stream, as a streaming
// service refuses a key it does not know or one already publishing: it takes
// the connection and the publisher's calls, and answers the publish with an
// error status (NetStream.Publish.BadName) before anything is streamed. Or,
// as a service rejects an application it does not serve, it answers the
// connect itself with an error (NetConnection.Connect.Rejected).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"

namespace vesperine::test {

enum class RefuseAt { Publish, Connect };

class RefusingRtmpServer {
 public:
  // Listens at once, on a port of the system's choosing that stays its own;
  // `description` is the words of its error status.
  explicit RefusingRtmpServer(std::string description, RefuseAt at = RefuseAt::Publish);
  ~RefusingRtmpServer();
  RefusingRtmpServer(const RefusingRtmpServer&) = delete;
  RefusingRtmpServer& operator=(const RefusingRtmpServer&) = delete;

  bool listening() const { return listener_.valid(); }
  std::string server() const;  // "rtmp://127.0.0.1:PORT/live"
  // The stream keys it was asked to publish to and refused, oldest first.
  std::vector<std::string> refused_keys() const;
  // How many connections it rejected at the connect.
  std::size_t rejected_connections() const;

 private:
  void serve();
  void refuse(Socket& client);

  // immutable after construction
  const std::string description_;
  const RefuseAt at_;
  LoopbackListener listener_;
  // server thread only, once started
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> refused_;  // guarded by mutex_
  std::size_t rejected_ = 0;          // guarded by mutex_
};

}  // namespace vesperine::test
