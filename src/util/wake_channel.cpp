/*
 * Counts wake-ups between threads through one Shared block, whose mutex guards pending, senders
 * and closed. Copying a Sender raises the sender count and release lowers it; moving one leaves it
 * unchanged. Once closed is set it stays set, but messages already pending can still be received.
 */
#include "util/wake_channel.hpp"

namespace util {

WakeChannel::Sender::Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
}

WakeChannel::Sender::Sender(const Sender& other) : Sender(other.shared_) {}

WakeChannel::Sender& WakeChannel::Sender::operator=(const Sender& other) {
  if (this != &other) {
    // When both sides share a channel, other is still counted here, so this release can't close
    // it.
    release();
    *this = Sender(other.shared_);
  }
  return *this;
}

WakeChannel::Sender& WakeChannel::Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WakeChannel::Sender::~Sender() { release(); }

void WakeChannel::Sender::release() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    // The last sender closes the channel, which is what ends a receive waiting on an empty one.
    if (--shared_->senders == 0) shared_->closed = true;
  }
  shared_->ready.notify_all();
  // Dropped only after the notify, which still needs Shared; a second release then returns at
  // once.
  shared_.reset();
}

void WakeChannel::Sender::send() const {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    ++shared_->pending;
  }
  shared_->ready.notify_one();
}

bool WakeChannel::Receiver::receive() {
  std::unique_lock lock(shared_->mutex);
  shared_->ready.wait(lock, [&] { return shared_->pending > 0 || shared_->closed; });
  // Pending is tested rather than closed, so a closed channel is drained before false is answered.
  if (shared_->pending == 0) return false;
  --shared_->pending;
  return true;
}

bool WakeChannel::Receiver::try_receive() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->pending == 0) return false;
  --shared_->pending;
  return true;
}

std::size_t WakeChannel::Receiver::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pending;
}

void WakeChannel::Receiver::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->ready.notify_all();
}

std::pair<WakeChannel::Sender, WakeChannel::Receiver> WakeChannel::make() {
  auto shared = std::make_shared<Shared>();
  return {Sender(shared), Receiver(shared)};
}

}  // namespace util
