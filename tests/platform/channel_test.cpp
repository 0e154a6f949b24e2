// The channel threads hand items through: bounded and unbounded, and how its
// ends close it.
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesperine {
namespace {

TEST(Channel, BoundedChannelRefusesWhenFullAndClosesWithItsEnds) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(3), SendStatus::Full);
  int v = 0;
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Received);
  EXPECT_EQ(v, 1);
  {
    Sender<int> second = tx;
    tx = Sender<int>{};
    EXPECT_EQ(second.try_send(4), SendStatus::Sent);
  }  // the last sender is gone: queued items still come out, then Closed
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Received);
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(rx.closed());
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Received);
  EXPECT_EQ(v, 4);
  EXPECT_TRUE(rx.closed());
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, BlockedSenderIsReleasedWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread t([&] { rx = Receiver<int>{}; });
  EXPECT_FALSE(tx.send(2));  // waits until the receiver is dropped
  t.join();
  EXPECT_EQ(tx.try_send(3), SendStatus::Closed);
}

TEST(Channel, UnboundedChannelNeverRefuses) {
  auto [tx, rx] = make_unbounded_channel<int>();
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
  EXPECT_EQ(rx.size(), 10'000u);
}

}  // namespace
}  // namespace vesperine
