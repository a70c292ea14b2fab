/*
 * Decides under one mutex whether work may start and hands out a guard that stands for it.
 * Processing and editing both raise `busy`, and editing raises `editors` as well; an update needs
 * `busy` at zero and no other update. The guard's two flags tell `release` what to take back.
 */
#include "work/work_state.hpp"

#include <mutex>

namespace work {

struct Gate {
  std::mutex mutex;
  Counts counts;
};

WorkState::WorkState() : gate_(std::make_shared<Gate>()) {}

std::expected<WorkGuard, std::string> WorkState::processing() const {
  std::lock_guard lock(gate_->mutex);
  // Check and count happen under the same lock, so an update cannot be granted between them.
  if (gate_->counts.updating) return std::unexpected(std::string(kUpdateRunning));
  ++gate_->counts.busy;
  return WorkGuard(gate_, false, false);
}

std::expected<WorkGuard, std::string> WorkState::editing() const {
  std::lock_guard lock(gate_->mutex);
  if (gate_->counts.updating) return std::unexpected(std::string(kUpdateRunning));
  ++gate_->counts.busy;
  ++gate_->counts.editors;
  return WorkGuard(gate_, false, true);
}

std::expected<WorkGuard, std::string> WorkState::update() const {
  std::lock_guard lock(gate_->mutex);
  if (gate_->counts.busy != 0 || gate_->counts.updating) return std::unexpected(std::string(kWorkRunning));
  gate_->counts.updating = true;
  return WorkGuard(gate_, true, false);
}

bool WorkState::is_interactive() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->counts.editors != 0;
}

Counts WorkState::counts() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->counts;
}

WorkGuard::WorkGuard(std::shared_ptr<Gate> gate, bool update, bool editing)
    : gate_(std::move(gate)), update_(update), editing_(editing) {}

WorkGuard::WorkGuard(WorkGuard&& other) noexcept
    : wake_(std::move(other.wake_)), gate_(std::move(other.gate_)), update_(other.update_), editing_(other.editing_) {
  // A moved-from optional still holds a value, so it is emptied by hand.
  other.wake_.reset();
}

WorkGuard& WorkGuard::operator=(WorkGuard&& other) noexcept {
  if (this != &other) {
    // The work held so far is given back, and its wake sent, before the other guard's work is
    // taken over.
    release();
    wake_ = std::move(other.wake_);
    other.wake_.reset();
    gate_ = std::move(other.gate_);
    update_ = other.update_;
    editing_ = other.editing_;
  }
  return *this;
}

WorkGuard::~WorkGuard() { release(); }

WorkGuard& WorkGuard::wake_when_finished(WakeSender sender) & {
  wake_.emplace(std::move(sender));
  return *this;
}

WorkGuard&& WorkGuard::wake_when_finished(WakeSender sender) && {
  wake_.emplace(std::move(sender));
  return std::move(*this);
}

void WorkGuard::release() {
  // An empty gate marks a guard that was moved from or already released; this is what keeps one
  // grant from being given back twice.
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex);
    Counts& c = gate_->counts;
    if (update_) {
      c.updating = false;
    } else {
      if (c.busy > 0) --c.busy;
      if (editing_ && c.editors > 0) --c.editors;
    }
  }
  // Sent after the gate's lock is released, so the pump never waits on it.
  if (wake_) wake_->send();
  wake_.reset();
  gate_.reset();
}

}  // namespace work
