#pragma once
// A value shared between threads with the mutex that guards it; the mutex is
// held only for a short check or change.
#include <mutex>

namespace util {

template <class T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};
};

}  // namespace util
