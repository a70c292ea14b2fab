/*
 * Builds the configuration on a separate thread, passing input and result through a struct on the
 * caller's stack, and ends the process with status 101 when start-up fails.
 */
#include "app/start.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace app {
namespace {

struct Building {
  const embedded::Bundle* front_end = nullptr;
  std::optional<Config> config;
};

void* build_on_thread(void* arg) {
  auto* building = static_cast<Building*>(arg);
  // An exception leaving the thread's function would terminate the process; caught, it leaves
  // config empty for build_config to report.
  try {
    building->config = built_in_config(*building->front_end);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

Config build_config(const embedded::Bundle& front_end) {
  Building building{.front_end = &front_end};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStackBytes);
  pthread_t thread;
  int made = pthread_create(&thread, &attr, &build_on_thread, &building);
  pthread_attr_destroy(&attr);
  if (made != 0) fatal("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "tolvo-start");
  // Must precede reading config, and keeps building alive while the thread uses it.
  pthread_join(thread, nullptr);
  if (!building.config) {
    std::fputs("creating the generated application context failed\n", stderr);
    end_process(101);
  }
  return std::move(*building.config);
}

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  end_process(101);
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Skips exit handlers and static destructors.
  std::_Exit(status);
}

}  // namespace app
