/*
 * Checks the gate's rules as a table of who may start beside whom, then the counts as guards are
 * dropped and moved, and the wake that a guard sends on release. The last tests use the channel
 * alone and show when it closes. Guards and senders act through their destructors, so the inner
 * blocks and the temporaries decide when each step happens.
 */
#include "work/work_state.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using work::WorkGuard;
using work::WorkState;

enum class Kind { background, editing, update };

std::expected<WorkGuard, std::string> ask(const WorkState& gate, Kind kind) {
  switch (kind) {
    case Kind::background: return gate.processing();
    case Kind::editing: return gate.editing();
    case Kind::update: return gate.update();
  }
  // Reached only by a value outside the enum; it gives the function a result on that path too.
  return gate.processing();
}

TEST(WorkGate, WhoMayStartWhileWhatRuns) {
  const std::string ok;
  const std::string updating(work::kUpdateRunning);
  const std::string busy(work::kWorkRunning);
  struct Case {
    std::vector<Kind> running;
    std::string background, editing, update;  // empty: granted
    bool interactive;
  } cases[] = {
      {{}, ok, ok, ok, false},
      {{Kind::background}, ok, ok, busy, false},
      {{Kind::editing}, ok, ok, busy, true},
      {{Kind::background, Kind::editing}, ok, ok, busy, true},
      {{Kind::update}, updating, updating, busy, false},
  };
  for (const auto& c : cases) {
    WorkState gate;
    std::vector<WorkGuard> held;
    // The result is unwrapped unchecked, so a row may only list work that can be granted in that
    // order.
    for (Kind k : c.running) held.push_back(*ask(gate, k));
    EXPECT_EQ(gate.is_interactive(), c.interactive);
    for (auto [kind, expected] : {std::pair{Kind::background, c.background}, std::pair{Kind::editing, c.editing},
                                  std::pair{Kind::update, c.update}}) {
      // The guard dies at the end of each turn, so a granted background request no longer counts
      // when the update is asked for.
      auto guard = ask(gate, kind);
      EXPECT_EQ(guard ? std::string() : guard.error(), expected)
          << "asking " << static_cast<int>(kind) << " while " << c.running.size() << " run";
    }
  }
}

TEST(WorkGate, ReleasingGivesTheWorkBack) {
  WorkState gate;
  {
    auto editing = gate.editing();
    auto background = gate.processing();
    ASSERT_TRUE(editing && background);
    EXPECT_TRUE(editing->is_editing());
    // Two busy and one editor: the editing guard counts in both numbers.
    EXPECT_EQ(gate.counts(), (work::Counts{2, 1, false}));
    { WorkGuard moved = std::move(*editing); }  // dropped once, by its new owner
    EXPECT_EQ(gate.counts(), (work::Counts{1, 0, false}));
    EXPECT_FALSE(gate.is_interactive());
  }
  EXPECT_EQ(gate.counts(), (work::Counts{0, 0, false}));
  {
    auto update = gate.update();
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->is_update());
    EXPECT_EQ(gate.counts(), (work::Counts{0, 0, true}));
    EXPECT_FALSE(gate.update());
  }
  // Each of these guards is a temporary that is gone by the end of its statement; otherwise the
  // update below would be refused.
  EXPECT_TRUE(gate.processing());
  EXPECT_TRUE(gate.editing());
  EXPECT_TRUE(gate.update());
}

TEST(WorkGate, WakesThePumpExactlyOnceOnRelease) {
  auto [sender, receiver] = work::wake_channel();
  WorkState gate;
  {
    auto guard = gate.editing();
    // The second call replaces the first sender, so one message is expected, not two.
    guard->wake_when_finished(sender).wake_when_finished(sender);
    EXPECT_EQ(receiver.pending(), 0u);
  }
  EXPECT_EQ(receiver.pending(), 1u);
  { auto plain = gate.processing(); }
  EXPECT_EQ(receiver.pending(), 1u) << "a guard without a sender wakes nobody";
  {
    auto update = gate.update();
    WorkGuard held = std::move(*update).wake_when_finished(sender);
    // The grant passes through three guards, but only the last still has a gate and a sender when
    // the block ends: pending goes from 1 to 2.
    WorkGuard moved = std::move(held);
  }
  EXPECT_EQ(receiver.pending(), 2u);
  EXPECT_TRUE(receiver.try_take());
  EXPECT_TRUE(receiver.try_take());
  EXPECT_FALSE(receiver.try_take());
}

TEST(WorkGate, AClosedChannelIsReleasedWithoutError) {
  WorkState gate;
  auto guard = gate.editing();
  {
    auto [sender, receiver] = work::wake_channel();
    guard->wake_when_finished(sender);
  }  // the receiver (the pump) is gone
  // The new guard is granted before the old one is released, so `busy` goes 1, 2, 1 and `editors`
  // ends at 0.
  guard = gate.processing();  // the editing guard is released here
  EXPECT_EQ(gate.counts(), (work::Counts{1, 0, false}));
}

TEST(WakeChannel, WaitReturnsFalseOnceEverySenderIsGone) {
  auto [sender, receiver] = work::wake_channel();
  // The thread owns a copy of the sender, which counts as a second one until the thread is done.
  std::thread producer([s = sender] { s.send(); });
  EXPECT_TRUE(receiver.wait());
  producer.join();
  { auto drop = std::move(sender); }
  // If a sender were still counted, this would block instead of failing.
  EXPECT_FALSE(receiver.wait());
}

}  // namespace

namespace {

TEST(WakeChannel, OverwritingASenderLetsItsChannelClose) {
  auto [sender, receiver] = work::wake_channel();
  // The new channel's receiver dies with this statement, but the wait below is on the first
  // channel.
  sender = work::wake_channel().first;  // the first channel's only sender is replaced
  EXPECT_FALSE(receiver.wait());
}

}  // namespace
