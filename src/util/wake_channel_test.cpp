/*
 * Exercises counting, closing and waking across threads. The threaded tests hold whichever thread
 * runs first, because pending and closed are remembered in the shared state rather than carried by
 * the notification.
 */
#include "util/wake_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(WakeChannel, EachMessageIsOneReceive) {
  auto [sender, receiver] = util::WakeChannel::make();
  sender.send();
  sender.send();
  EXPECT_EQ(receiver.pending(), 2u);
  EXPECT_TRUE(receiver.receive());
  EXPECT_TRUE(receiver.try_receive());
  EXPECT_FALSE(receiver.try_receive());
}

TEST(WakeChannel, ClosesWhenEverySenderIsGone) {
  auto [sender, receiver] = util::WakeChannel::make();
  auto copy = sender;
  // Sent before either sender goes, so the count must outlive the closing. Moving sender away
  // below leaves copy as the one live sender, keeping the channel open until it goes too.
  sender.send();
  { auto gone = std::move(sender); }
  std::thread waiter([&] {
    EXPECT_TRUE(receiver.receive());   // the message sent before closing
    EXPECT_FALSE(receiver.receive());  // then closed and empty
  });
  { auto last = std::move(copy); }
  waiter.join();
}

TEST(WakeChannel, SendAfterCloseDoesNothing) {
  auto [sender, receiver] = util::WakeChannel::make();
  receiver.close();
  sender.send();
  EXPECT_EQ(receiver.pending(), 0u);
  EXPECT_FALSE(receiver.receive());
}

TEST(WakeChannel, WakesAWaitingReceiver) {
  auto [sender, receiver] = util::WakeChannel::make();
  std::thread waiter([&] { EXPECT_TRUE(receiver.receive()); });
  sender.send();
  waiter.join();
}

}  // namespace
