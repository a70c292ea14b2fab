/*
 * Stops child processes at exit in three passes: trackers, then jobs, then any the platform layer
 * still holds. The first two empty maps in AppState under their mutexes; the last needs no state.
 */
#include "app/shutdown.hpp"

#include "logging/log.hpp"

namespace app {

void stop_jobs(AppState& state) {
  std::map<util::Uuid, platform::ChildHandle> jobs;
  {
    std::lock_guard lock(state.jobs.mutex);
    // Swapped out under the lock, so the kills below run without holding it.
    jobs.swap(state.jobs.value);
  }
  for (auto& [id, child] : jobs) {
    logging::warn("tolvo::app", "stopping a job on the way out", {{"id", id.to_string()}});
    (void)child.kill();
  }
}

void stop_trackers(AppState& state) {
  std::lock_guard lock(state.following.mutex);
  state.following.value.stops.clear();
  auto running = std::move(state.following.value.running);
  // A moved-from map has unspecified contents; clearing makes it surely empty.
  state.following.value.running.clear();
  for (auto& [clip, entry] : running) {
    logging::warn("tolvo::app", "stopping following a subject on the way out",
                  {{"project", clip.first.to_string()}, {"rank", clip.second}});
    (void)entry.second.kill();
  }
}

void exit_hook(AppState* state) {
  if (state) {
    stop_trackers(*state);
    stop_jobs(*state);
    // So that the next start can take the library's rows as they are.
    state->library.write_index();
  }
  platform::stop_all_children();
}

}  // namespace app
