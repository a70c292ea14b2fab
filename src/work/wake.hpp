#pragma once
// The job pump's wake-up channel: unbounded, messages carry nothing. Sending
// on a channel whose receiver is gone does nothing.
#include <cstddef>
#include <memory>
#include <utility>

namespace work {

struct WakeChannelState;

class WakeSender {
 public:
  explicit WakeSender(std::shared_ptr<WakeChannelState> state);
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender& other);
  WakeSender(WakeSender&&) noexcept = default;
  // Gives up the channel this sender held (it may close) and takes the other's.
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();
  // False when the receiver has gone.
  bool send() const;

 private:
  void release();
  std::shared_ptr<WakeChannelState> state_;
};

class WakeReceiver {
 public:
  explicit WakeReceiver(std::shared_ptr<WakeChannelState> state) : state_(std::move(state)) {}
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept = default;
  ~WakeReceiver();
  // Waits for one message; false once every sender is gone and none waits.
  bool wait();
  // Takes one message if one waits.
  bool try_take();
  std::size_t pending() const;

 private:
  std::shared_ptr<WakeChannelState> state_;
};

std::pair<WakeSender, WakeReceiver> wake_channel();

}  // namespace work
