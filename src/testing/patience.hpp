#pragma once
// How long tests wait for an event: the limit given, times the run's
// TOLVO_TEST_SLOWDOWN (a whole number, 1 when unset), so a small or busy
// machine is given the time it needs without any test changing.
#include <chrono>

namespace testing_support {

int slowdown();

template <class Rep, class Period>
std::chrono::milliseconds patience(std::chrono::duration<Rep, Period> limit) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * slowdown();
}

}  // namespace testing_support
