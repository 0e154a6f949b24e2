#include "platform/net.h"

#include <gtest/gtest.h>

#include "support/loopback.h"
#ifndef _WIN32
#include "support/rtmp_receiver.h"
#endif

namespace vesperine {
namespace {

// A held port is one that nobody answers on, and that no one else can take
// while it is held: not FFmpeg's listener (which asks for SO_REUSEADDR), and,
// held for UDP too, not an SRT listener either.
TEST(HeldLoopbackPort, RefusesAndKeepsEveryoneElseOff) {
  for (const auto kind : {HeldLoopbackPort::Kind::Tcp, HeldLoopbackPort::Kind::TcpAndUdp}) {
    const bool udp = kind == HeldLoopbackPort::Kind::TcpAndUdp;
    const HeldLoopbackPort held(kind);
    ASSERT_TRUE(held.valid());
    ASSERT_NE(held.port(), 0);
    EXPECT_FALSE(test::connect_loopback(held.port())) << "a held port answered";
    const HeldLoopbackPort other(kind);
    ASSERT_TRUE(other.valid());
    EXPECT_NE(other.port(), held.port());
#ifndef _WIN32
    EXPECT_FALSE(test::reusing_listener_can_bind(held.port())) << "another listener got the held port";
    if (udp) {
      EXPECT_FALSE(test::udp_can_bind(held.port())) << "another UDP socket got the held port";
    }
#else
    (void)udp;
#endif
  }
}

}  // namespace
}  // namespace vesperine
