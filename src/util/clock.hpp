#pragma once
// Wall-clock time in whole milliseconds since the Unix epoch, behind an
// interface so tests can set the time.
#include <cstdint>

namespace util {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ms() const = 0;
};

// The real clock: 0 before the epoch, saturating at the largest value.
class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() const override;
};

const Clock& system_clock();
std::uint64_t now_ms();

// A clock that tests move by hand.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start = 0) : now_(start) {}
  std::uint64_t now_ms() const override { return now_; }
  void set(std::uint64_t ms) { now_ = ms; }
  void advance(std::uint64_t ms) { now_ += ms; }

 private:
  std::uint64_t now_;
};

}  // namespace util
