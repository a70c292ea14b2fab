#pragma once
// Waiting for a library's background reading of its records (started by a
// listing when many records lack a row) to end. Header only: benchmarks use
// it too.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "library/store.hpp"

namespace testing_support {

// True once `lib` reads nothing in the background (at once when it never
// began); false when `limit` passed first. Takes the library's indexing
// listener for the wait and leaves none.
inline bool indexing_ended(const library::Library& lib, std::chrono::milliseconds limit) {
  std::mutex lock;
  std::condition_variable told;
  // The reader tells its end after it stops reading, so the wait below sees it.
  lib.on_indexing([&](library::Library::Indexing) {
    std::lock_guard guard(lock);
    told.notify_all();
  });
  bool ended = false;
  {
    std::unique_lock guard(lock);
    ended = told.wait_for(guard, limit, [&] { return !lib.indexing(); });
  }
  // No call of the listener is under way once it is replaced.
  lib.on_indexing({});
  return ended;
}

}  // namespace testing_support
