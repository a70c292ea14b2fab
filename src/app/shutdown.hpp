#pragma once
// On the way out: every job's child process is stopped; the project stays in
// its running state on disk and is settled as interrupted at the next start.
#include "app/app_state.hpp"

namespace app {

// Empties the jobs map and kills each child it held.
void stop_jobs(AppState& state);

}  // namespace app
