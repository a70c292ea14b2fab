/*
 * Takes waiting projects off the queue one at a time and runs each to its end on the calling
 * thread, then sleeps on the wake channel once nothing may start. A run that returns an error is
 * written to its project's record as failed while the project still holds the running slot, and
 * the slot is cleared afterwards. The queue view is sent at both changes: once the project is
 * running, and once the slot is empty.
 */
#include "jobs/pump.hpp"

#include "events/names.hpp"
#include "jobs/queue.hpp"
#include "logging/log.hpp"

namespace jobs {
namespace {

constexpr std::string_view kTarget = "tolvo::engine::pump";

void set_running(AppState& app, std::optional<util::Uuid> id) {
  std::lock_guard lock(app.running.mutex);
  app.running.value = id;
}

void record_failure(AppState& app, const util::Uuid& id, const engine::EngineError& error) {
  logging::error(kTarget, "the job could not be run", {{"error", error.display()}, {"id", id.to_string()}});
  auto saved = app.library.update(id, [&](library::Project& project) -> std::expected<void, std::string> {
    project.job.state = state::JobState::failed;
    project.job.failure_reason = error.display();
    project.job.finished_at_ms = app.library.clock().now_ms();
    return {};
  });
  if (!saved) return;
  if (auto payload = json::to_value(*saved)) app.emit(events::kJobFinished, *payload);
}

}  // namespace

bool run_next(AppState& app, const Runner& run, const HandOverPause& pause) {
  if (app.is_safe() || app.work.is_interactive()) return false;
  if (app.waiting().empty()) return false;
  if (pause) pause(HandOver::queued);
  // Taken before the project leaves the queue, so a refused guard leaves the queue as it was; held
  // until this function returns, it covers the whole run.
  auto guard = app.work.processing();
  if (!guard) return false;
  if (pause) pause(HandOver::guarded);
  // Off the queue and running in one step: a stop finds the project in one
  // place or the other, never in neither.
  auto id = app.start_next();
  if (!id) return false;
  if (pause) pause(HandOver::running);
  app.emit(events::kQueueChanged, queue_view(app));
  const auto watched = app.library.watch(*id);
  auto outcome = run(app, *id);
  if (!outcome) record_failure(app, *id, outcome.error());
  set_running(app, std::nullopt);
  app.emit(events::kQueueChanged, queue_view(app));
  return true;
}

void pump(AppState& app, work::WakeReceiver wake, const Runner& run) {
  for (;;) {
    while (run_next(app, run)) {
    }
    if (!wake.wait()) return;
  }
}

}  // namespace jobs
