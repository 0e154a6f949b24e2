#pragma once
// An RTMP server on 127.0.0.1 that refuses every stream key, as a streaming
// service refuses one it does not know: it takes the connection and the
// publisher's calls, and answers the publish with an error status
// (NetStream.Publish.BadName) before anything is streamed.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"

namespace vesperine::test {

class KeyRefusingRtmpServer {
 public:
  // Listens at once, on a port of the system's choosing that stays its own;
  // `description` is the words of its error status.
  explicit KeyRefusingRtmpServer(std::string description);
  ~KeyRefusingRtmpServer();
  KeyRefusingRtmpServer(const KeyRefusingRtmpServer&) = delete;
  KeyRefusingRtmpServer& operator=(const KeyRefusingRtmpServer&) = delete;

  bool listening() const { return listener_.valid(); }
  std::string server() const;  // "rtmp://127.0.0.1:PORT/live"
  // The stream keys it was asked to publish to and refused, oldest first.
  std::vector<std::string> refused_keys() const;

 private:
  void serve();
  void refuse(Socket& client);

  // immutable after construction
  const std::string description_;
  LoopbackListener listener_;
  // server thread only, once started
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> refused_;  // guarded by mutex_
};

}  // namespace vesperine::test
