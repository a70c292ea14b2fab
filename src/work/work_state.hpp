#pragma once
// The work gate: background work and editing may run side by side; an update
// installs only when nothing else runs, and nothing starts while it does.
// Editing also holds the job pump off (`is_interactive`).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "work/wake.hpp"

namespace work {

inline constexpr std::string_view kUpdateRunning = "An update is being installed. Try again after it finishes.";
inline constexpr std::string_view kWorkRunning = "Finish active work before installing an update.";

struct Counts {
  std::uint64_t busy = 0;     // live background and editing guards
  std::uint64_t editors = 0;  // live editing guards
  bool updating = false;      // an update guard lives
  friend bool operator==(const Counts&, const Counts&) = default;
};

struct Gate;
class WorkGuard;

// A handle to the one gate of the application; copies share it.
class WorkState {
 public:
  WorkState();

  std::expected<WorkGuard, std::string> processing() const;
  std::expected<WorkGuard, std::string> editing() const;
  std::expected<WorkGuard, std::string> update() const;
  bool is_interactive() const;
  Counts counts() const;

 private:
  std::shared_ptr<Gate> gate_;
};

// Held for as long as the work runs; dropping it gives the work back.
class WorkGuard {
 public:
  WorkGuard(WorkGuard&& other) noexcept;
  WorkGuard& operator=(WorkGuard&& other) noexcept;
  WorkGuard(const WorkGuard&) = delete;
  WorkGuard& operator=(const WorkGuard&) = delete;
  ~WorkGuard();

  // Wakes the job pump once when the guard is dropped; a later call replaces
  // the sender, so the pump is still woken exactly once.
  WorkGuard& wake_when_finished(WakeSender sender) &;
  WorkGuard&& wake_when_finished(WakeSender sender) &&;

  bool is_update() const { return update_; }
  bool is_editing() const { return editing_; }

 private:
  friend class WorkState;
  WorkGuard(std::shared_ptr<Gate> gate, bool update, bool editing);
  void release();

  std::optional<WakeSender> wake_;
  std::shared_ptr<Gate> gate_;
  bool update_ = false;
  bool editing_ = false;
};

}  // namespace work
