/*
 * Answers the page's commands on the job queue and settles, at start-up, the jobs an exit cut off.
 * The waiting list, the running slot and the set of cancelled marks each have their own mutex in
 * the shared app state, and cancelling takes all three at once to decide where a project is.
 * Changes to a job go through the library's update, and the page then hears of them by events.
 */
#include "jobs/queue.hpp"

#include <algorithm>

#include "events/names.hpp"
#include "library/listing.hpp"
#include "logging/log.hpp"

namespace jobs {
namespace {

constexpr std::string_view kTarget = "tolvo::engine::queue";

json::Value ids_value(const std::vector<util::Uuid>& ids) {
  json::Value out = json::Value::array();
  for (const auto& id : ids) out.push_back(id.to_string());
  return out;
}

}  // namespace

json::Value queue_view(const AppState& app) {
  auto running = app.running_id();
  json::Value view = json::Value::object();
  view["running"] = running ? json::Value(running->to_string()) : json::Value(nullptr);
  view["waiting"] = ids_value(app.waiting());
  return view;
}

// A queued project keeps its record and is only handed back to be queued again; one in a running
// stage has no process any more, so its record is closed as cancelled with the reason the page
// shows.
std::vector<util::Uuid> sweep_interrupted(const library::Library& library) {
  // The states come from the row index; only a record to settle is read whole.
  auto projects = library.job_states();
  if (!projects) return {};
  std::vector<util::Uuid> queued;
  for (const auto& found : *projects) {
    if (found.state == state::JobState::queued) queued.push_back(found.id);
    if (!state::in_progress(found.state)) continue;
    (void)library.update(found.id, [&](library::Project& project) -> std::expected<void, std::string> {
      // The row's state can lag behind the record, so the record's own state decides; the error
      // return ends the update without a change.
      if (!state::in_progress(project.job.state)) return std::unexpected(std::string("settled already"));
      logging::warn(kTarget, "settling an interrupted job",
                    {{"id", project.id.to_string()}, {"state", std::string(state::name(project.job.state))}});
      project.job.state = state::JobState::cancelled;
      project.job.finished_at_ms = library.clock().now_ms();
      project.job.failure_reason = std::string(kInterrupted);
      return {};
    });
  }
  // The rows come newest first, while a queue starts with the oldest.
  std::reverse(queued.begin(), queued.end());
  return queued;
}

json::Answer job_queue(AppState& app) { return queue_view(app); }

// A project whose record does not load is left out, so there can be fewer rows than waiting ids.
json::Answer queued_projects(AppState& app) {
  json::Value rows = json::Value::array();
  for (const auto& id : app.waiting()) {
    auto project = app.library.load(id);
    if (!project) continue;
    auto row = json::to_value(library::ProjectRow::of(*project));
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

// The page's list may be out of date, so it can reorder the queue but never add to it or drop from
// it. With A, B, C waiting, the request C, X, C, A gives C, A, B: X is not queued, the second C is
// already placed, and the unnamed B keeps its turn behind the named ones.
json::Answer reorder_queue(AppState& app, const std::vector<util::Uuid>& ids) {
  {
    std::lock_guard lock(app.queue.mutex);
    std::deque<util::Uuid> order;
    auto placed = [&](const util::Uuid& id) { return std::find(order.begin(), order.end(), id) != order.end(); };
    for (const auto& id : ids) {
      bool queued = std::find(app.queue.value.begin(), app.queue.value.end(), id) != app.queue.value.end();
      if (queued && !placed(id)) order.push_back(id);
    }
    for (const auto& id : app.queue.value)
      if (!placed(id)) order.push_back(id);
    app.queue.value = std::move(order);
  }
  auto view = queue_view(app);
  app.emit(events::kQueueChanged, view);
  return view;
}

json::Answer cancel_job(AppState& app, const util::Uuid& id) {
  if (auto child = app.take_job(id)) {
    {
      // The mark goes in before the kill, so it is already there when the process ends.
      std::lock_guard lock(app.cancelled.mutex);
      app.cancelled.value.insert(id);
    }
    if (!child->kill() && child->running()) {
      // Still alive: keep it where it can be stopped again and at exit.
      app.register_job(id, *child);
      return std::unexpected(std::string("the job would not stop: the process did not accept the signal"));
    }
    return json::Value(nullptr);
  }
  // Where the project is, seen under the locks the pump hands it over with.
  bool running = false, removed = false;
  {
    // Holding the locks together keeps the project from moving between the queue and the running
    // slot during the check; scoped_lock takes them without risk of deadlock whatever order others
    // use.
    std::scoped_lock lock(app.queue.mutex, app.running.mutex, app.cancelled.mutex);
    if (app.running.value == id) {
      // A run that has begun but has no process yet (it is preparing one)
      // is stopped by the mark: its process is killed as it is filed.
      running = true;
      app.cancelled.value.insert(id);
    } else {
      auto before = app.queue.value.size();
      std::erase(app.queue.value, id);
      removed = app.queue.value.size() != before;
    }
  }
  if (running) {
    // A process filed just before the mark is stopped here.
    if (auto child = app.take_job(id)) (void)child->kill();
    return json::Value(nullptr);
  }
  if (!removed) return std::unexpected(std::string(kNotRunning));
  auto saved = app.library.update(id, [&](library::Project& project) -> std::expected<void, std::string> {
    project.job.state = state::JobState::cancelled;
    project.job.finished_at_ms = app.library.clock().now_ms();
    project.job.failure_reason = std::string(kTakenOffQueue);
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  if (auto payload = json::to_value(*saved)) app.emit(events::kJobFinished, *payload);
  return json::Value(nullptr);
}

json::Answer set_safe_mode(AppState& app, bool on) {
  {
    std::lock_guard lock(app.safe.mutex);
    app.safe.value = on;
  }
  // With safe mode on, the pump starts nothing and goes back to waiting, so it needs a message to
  // look at the queue again. Turning the mode on does not stop a run already under way.
  if (!on) app.wake.send();
  app.emit(events::kSafeModeChanged, json::Value(on));
  return json::Value(app.is_safe());
}

json::Answer safe_mode(AppState& app) { return json::Value(app.is_safe()); }

}  // namespace jobs
