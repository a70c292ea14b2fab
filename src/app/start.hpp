#pragma once
// Pieces of process start both hosts share: the built-in configuration made
// on a start-up thread with a large stack, fatal start-up errors and the end
// of the process.
#include <cstddef>
#include <string_view>

#include "app/config.hpp"

namespace app {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Builds the built-in configuration from the embedded front end on a named
// thread with an 8 MiB stack and waits for it; a failure is fatal.
Config build_config(const embedded::Bundle& front_end = {});

// Writes the message to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Flushes the standard streams and ends the process at once: the job pump
// and running tasks are not waited for (their children are already gone).
[[noreturn]] void end_process(int status);

}  // namespace app
