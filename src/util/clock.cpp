/*
 * Reads the system's wall clock as milliseconds since the epoch and shares one clock object across
 * the process.
 */
#include "util/clock.hpp"

#include <chrono>
#include <limits>

namespace util {

std::uint64_t SystemClock::now_ms() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would become an enormous time.
  if (ms < 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::uint64_t now_ms() { return system_clock().now_ms(); }

}  // namespace util
