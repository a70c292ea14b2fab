#pragma once
// On the way out: every job's child process is stopped; the project stays in
// its running state on disk and is settled as interrupted at the next start.
#include "app/app_state.hpp"

namespace app {

// Empties the jobs map and kills each child it held.
void stop_jobs(AppState& state);

// Forgets every stop request and kills every filed subject tracker.
void stop_trackers(AppState& state);

// The exit hook: the jobs' children, then every other child the application
// started (probes, downloads), each with its whole process group. `state` is
// null when setup did not get as far as building it.
void exit_hook(AppState* state);

}  // namespace app
