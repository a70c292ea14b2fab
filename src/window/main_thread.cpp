/*
 * Remembers which thread is the GTK main thread, compares callers with it, and logs or aborts when
 * a check fails.
 */
#include "window/main_thread.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "logging/log.hpp"

namespace window {
namespace {

// The default id equals no running thread's, so until mark_main_thread is called every thread
// counts as off the main one.
std::atomic<std::thread::id> main_thread_id{};

bool strict() {
#ifndef NDEBUG
  return true;
#else
  static const bool on = [] {
    const char* v = std::getenv("TOLVO_MAIN_THREAD_CHECK");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
#endif
}

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_the_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void expect_main_thread(const char* where) {
  if (on_the_main_thread()) return;
  logging::error("tolvo::window", "a GTK or WebKit call was made off the main thread", {{"where", std::string(where)}});
  if (strict()) std::abort();
}

}  // namespace window
