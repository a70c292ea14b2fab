#include "app/shutdown.hpp"

#include "log/log.hpp"

namespace app {

void stop_jobs(AppState& state) {
  std::map<util::Uuid, platform::ChildHandle> jobs;
  {
    std::lock_guard lock(state.jobs.mutex);
    jobs.swap(state.jobs.value);
  }
  for (auto& [id, child] : jobs) {
    logging::warn("tolvo::app", "stopping a job on the way out", {{"id", id.to_string()}});
    (void)child.kill();
  }
}

void exit_hook(AppState* state) {
  if (state) stop_jobs(*state);
  platform::stop_all_children();
}

}  // namespace app
