#include "app/app_state.hpp"

#include <algorithm>

#include "offline_setup/models.hpp"

void AppState::enqueue(const util::Uuid& id) {
  {
    std::lock_guard lock(queue.mutex);
    if (std::find(queue.value.begin(), queue.value.end(), id) == queue.value.end()) queue.value.push_back(id);
  }
  wake.send();
}

std::optional<util::Uuid> AppState::start_next() {
  if (!offline_setup::require_paths(engine.models_dir)) return std::nullopt;
  std::scoped_lock lock(queue.mutex, running.mutex, cancelled.mutex);
  if (queue.value.empty()) return std::nullopt;
  auto id = queue.value.front();
  queue.value.pop_front();
  cancelled.value.erase(id);
  running.value = id;
  return id;
}

std::vector<util::Uuid> AppState::waiting() const {
  std::lock_guard lock(queue.mutex);
  return {queue.value.begin(), queue.value.end()};
}

bool AppState::is_safe() const {
  std::lock_guard lock(safe.mutex);
  return safe.value;
}

std::optional<util::Uuid> AppState::running_id() const {
  std::lock_guard lock(running.mutex);
  return running.value;
}

bool AppState::is_running(const util::Uuid& id) const { return running_id() == id; }

void AppState::register_job(const util::Uuid& id, platform::ChildHandle child) {
  // The mark is read and the process filed in one step (in cancel_job's
  // order), so a stop asked between the two is not lost.
  std::scoped_lock lock(cancelled.mutex, jobs.mutex);
  // Asked to stop before its process existed: it ends at once, and the mark
  // stays for the run to read.
  if (cancelled.value.contains(id)) (void)child.kill();
  jobs.value[id] = std::move(child);
}

std::optional<platform::ChildHandle> AppState::take_job(const util::Uuid& id) {
  std::lock_guard lock(jobs.mutex);
  auto it = jobs.value.find(id);
  if (it == jobs.value.end()) return std::nullopt;
  auto child = std::move(it->second);
  jobs.value.erase(it);
  return child;
}

bool AppState::take_cancel_mark(const util::Uuid& id) {
  std::lock_guard lock(cancelled.mutex);
  return cancelled.value.erase(id) > 0;
}

void AppState::emit(std::string_view name, const json::Value& payload) const {
  if (events) events->emit(name, payload);
}
