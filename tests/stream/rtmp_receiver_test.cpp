#include "support/rtmp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/net.h"
#include "support/loopback.h"

namespace vesperine {
namespace {

// Another program's listener on 127.0.0.1:port.
UniqueFd stranger_listening_on(std::uint16_t port) {
  UniqueFd fd = test::reusing_socket_on(SOCK_STREAM, port);
  if (!fd || ::listen(fd.get(), 4) != 0) return UniqueFd();
  return fd;
}

// A port that another program took between its choice and the child's bind
// costs the child another port, whether the child fails to bind there or the
// listener there is simply not its own; it never passes for the child's.
TEST(ListeningChild, TakesAnotherPortWhenAStrangerGotTheFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> first_child;  // empty: the receiver's FFmpeg
  };
  const Case cases[] = {{"FFmpeg cannot listen there", {}}, {"a child that never listens", {"sleep", "600"}}};
  for (const Case& c : cases) {
    UniqueFd stranger;
    std::uint16_t stranger_port = 0;
    int starts = 0;
    auto child = test::start_listening_child(
        [&](std::uint16_t port) {
          SpawnOptions o;
          o.die_with_parent = true;
          if (starts++ == 0) {
            stranger = stranger_listening_on(port);
            stranger_port = port;
            if (!c.first_child.empty()) return spawn_process(c.first_child, o);
          }
          return spawn_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-listen", "1", "-f",
                                "flv", "-i", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/k", "-f", "null",
                                "-"},
                               o);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(stranger) << c.what;
    ASSERT_TRUE(child) << c.what;
    EXPECT_GE(starts, 2) << c.what << ": the first port was the stranger's";
    EXPECT_NE(child->port, stranger_port) << c.what;
    EXPECT_TRUE(test::connect_loopback(child->port)) << c.what;
    child->process.kill();
    child->process.wait();
  }
}

}  // namespace
}  // namespace vesperine
