/*
 * Counts empty messages between senders and a receiver that share one state under one mutex.
 * Creating or copying a sender raises the sender count, destroying or overwriting one lowers it,
 * and moving passes the place on without touching the count. The receiver sleeps until a message
 * is there or the count reaches zero.
 */
#include "work/wake.hpp"

#include <condition_variable>
#include <mutex>

namespace work {

struct WakeChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t messages = 0;
  std::size_t senders = 0;
  bool receiver_gone = false;
};

WakeSender::WakeSender(std::shared_ptr<WakeChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.state_) {}

WakeSender& WakeSender::operator=(const WakeSender& other) {
  // Without this check a self-assignment would release the channel and then copy its own emptied
  // pointer.
  if (this != &other) {
    release();
    state_ = other.state_;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  return *this;
}

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

WakeSender::~WakeSender() { release(); }

void WakeSender::release() {
  // A moved-from sender holds no state and so has no place to give back.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // A waiting receiver has to look again, as this may have been the last sender.
  state_->changed.notify_all();
  state_.reset();
}

bool WakeSender::send() const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return false;
    ++state_->messages;
  }
  state_->changed.notify_one();
  return true;
}

WakeReceiver::~WakeReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
}

bool WakeReceiver::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->messages > 0 || state_->senders == 0; });
  // Messages come before closing: with two left and no sender, `wait` returns true twice and then
  // false.
  if (state_->messages == 0) return false;
  --state_->messages;
  return true;
}

bool WakeReceiver::try_take() {
  std::lock_guard lock(state_->mutex);
  if (state_->messages == 0) return false;
  --state_->messages;
  return true;
}

std::size_t WakeReceiver::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->messages;
}

std::pair<WakeSender, WakeReceiver> wake_channel() {
  auto state = std::make_shared<WakeChannelState>();
  return {WakeSender(state), WakeReceiver(state)};
}

}  // namespace work
