/*
 * Runs the engine's tracker over the targets a user asked to follow, and reads back what was seen
 * or tracked. A tracking turns each target into a content key, skips keys that already have an
 * answer file, writes the rest into a request and waits for the tracker to end. Running trackers
 * are kept in a registry shared with cancelling, always touched under its mutex. A run counts as
 * stopped when its own entry is gone from that registry at the end.
 */
#include "following/commands.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "editing/edits.hpp"
#include "editing/track.hpp"
#include "engine/protocol.hpp"
#include "engine/run.hpp"
#include "events/names.hpp"
#include "following/subjects.hpp"
#include "json/parse.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace following {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

// The request lives for one run, under a name of its own.
std::expected<void, std::error_code> write_request(const fs::path& path, std::string_view bytes) {
  return util::write_atomically(path, bytes);
}

// Objects with their keys in ascending byte order, as the answer is written.
Value sorted_keys(const Value& v) {
  // Arrays keep their order and only their items are sorted. Value keeps keys as inserted, so
  // rebuilding each object in sorted order is enough: {"b":1,"a":2} becomes {"a":2,"b":1}.
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(sorted_keys(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Value out = Value::object();
  for (const auto& key : keys) out[key] = sorted_keys(v.at(key));
  return out;
}

// The file's presence is the whole test; its content is not read. A text that is no valid key
// counts as unanswered.
bool answered(const fs::path& work, const std::string& key) {
  auto path = answer_path(work, key);
  return path && util::is_regular_file(*path);
}

// Files the new tracker unless a stop was asked meanwhile. Of two trackers of
// one clip the later asked wins, whichever started first: the other is killed.
void file_tracker(const Context& c, const ClipKey& clip, std::uint64_t run, const platform::ChildHandle& child) {
  // One lock spans the stop check and the filing, so a cancel lands either before, as a stop found
  // here, or after, when it finds the child to kill.
  std::lock_guard lock(c.trackers.mutex);
  auto& registry = c.trackers.value;
  if (registry.stop_asked(clip)) {
    (void)child.kill();
    return;
  }
  auto [it, inserted] = registry.running.try_emplace(clip, run, child);
  if (inserted) return;
  // With run 5 filed, a late run 4 kills its own child. The other way round, 5 kills 4's child and
  // takes the entry, and 4 later fails to withdraw.
  if (it->second.first > run) {
    (void)child.kill();
    return;
  }
  (void)it->second.second.kill();
  it->second = {run, child};
}

// Takes this run's entry out; false when it was taken or replaced.
bool withdraw(const Context& c, const ClipKey& clip, std::uint64_t run) {
  std::lock_guard lock(c.trackers.mutex);
  auto& running = c.trackers.value.running;
  auto it = running.find(clip);
  // The run number matters because a later ask for the same clip files its tracker under the same
  // key; erasing by clip alone would drop that one.
  if (it == running.end() || it->second.first != run) return false;
  running.erase(it);
  return true;
}

}  // namespace

// Blocks until the tracker has ended. The answer lists one key per target in the order asked,
// whether its file is new or was already there.
json::Answer track_subject(const Context& c, const util::Uuid& id, std::uint64_t rank, const TrackingAsk& ask) {
  const ClipKey clip{id, rank};

  // The guard stays in scope until the return, so it is held through the whole tracking.
  auto guard = c.work.editing();
  if (!guard) return std::unexpected(guard.error());
  guard->wake_when_finished(c.wake);
  auto spec = editing::spec_path_of(c.library, id, rank);
  if (!spec) return std::unexpected(spec.error());
  auto project = c.library.load(id);
  if (!project) return std::unexpected(project.error().text());
  const fs::path work = project->job.working_directory;
  // Numbered when asked, so that a later ask replaces an earlier one however
  // their trackers' starts interleave.
  const std::uint64_t run = c.runs.fetch_add(1, std::memory_order_relaxed) + 1;
  {
    std::lock_guard lock(c.trackers.mutex);
    c.trackers.value.asked(clip);
  }
  if (!followable(work)) return std::unexpected(std::string(kNoProxy));
  if (ask.targets.empty()) return std::unexpected(std::string(kNoTargets));

  auto targets = targets_for(ask);
  Value keys = Value::array();
  std::vector<Value> pending;
  for (const auto& target : targets) {
    const std::string& key = target["key"].get_ref<const std::string&>();
    keys.push_back(key);
    // The key is a digest of what was asked, so asking the same again finds the earlier file and
    // needs no new tracking.
    if (!answered(work, key)) pending.push_back(target);
  }
  const Value tracked = {{"tracks", keys}};
  // No child will start, so file_tracker never gets to look for a stop; it has to be checked here.
  if (pending.empty()) {
    std::lock_guard lock(c.trackers.mutex);
    if (c.trackers.value.stop_asked(clip)) return std::unexpected(std::string(kStopped));
    return tracked;
  }

  const engine::EnginePaths paths = c.engine;
  std::optional<fs::path> shipped;
  // Without a resource folder this stays empty, and only a model already installed will do.
  if (c.resource_dir) shipped = *c.resource_dir / "models" / p::kTrackerModel;
  if (auto model = require_tracker(paths.models_dir, shipped); !model) return std::unexpected(model.error());

  const fs::path requests = work / p::kFollowDir / p::kRequestsDir;
  // A random name keeps two runs in the same working folder from overwriting each other's request.
  const fs::path request = requests / (util::Uuid::random_v4().to_string() + ".json");
  std::error_code ec;
  ec = util::make_private_folders(requests);
  if (ec) return std::unexpected("Could not write down what to follow: " + util::os_error_text(ec));
  if (auto written = write_request(request, canonical_text(request_for(ask, std::move(pending)))); !written)
    return std::unexpected("Could not write down what to follow: " + util::os_error_text(written.error()));

  const editing::Tracking record{*spec, work, request, tracking_threads(offered_processors())};
  auto outcome = editing::track(
      paths, record, [&](const platform::ChildHandle& child) { file_tracker(c, clip, run, child); },
      [&](const engine::EngineEvent& event) {
        if (event.kind == engine::EngineEvent::Kind::TrackProgress)
          c.events.emit(events::kFollowProgress, engine::progress_payload(id, rank, event.fraction));
      });
  // Removed before the outcome is looked at, so a failed or stopped run leaves no request behind
  // either. A failure to remove it is ignored.
  fs::remove(request, ec);

  // Comes before the outcome is judged: a killed tracker also ends badly, and its stop would
  // otherwise be reported as an engine failure.
  if (!withdraw(c, clip, run)) return std::unexpected(std::string(kStopped));
  if (!outcome) return std::unexpected(std::string(kStopped));
  if (outcome->code != 0) return std::unexpected(outcome->text);
  // Exit code 0 alone is not enough. Every key is checked again, including those that were
  // answered before the run.
  for (const auto& key : keys)
    if (!answered(work, key.get<std::string>())) return std::unexpected(std::string(kUnanswered));
  return tracked;
}

// With a tracker running, taking its entry out makes that run report a stop. With none, the stop
// is noted for a tracker still about to start. Both answer null.
json::Answer cancel_tracking(const Context& c, const util::Uuid& id, std::uint64_t rank) {
  const ClipKey clip{id, rank};
  std::optional<platform::ChildHandle> child;
  {
    std::lock_guard lock(c.trackers.mutex);
    auto& registry = c.trackers.value;
    auto it = registry.running.find(clip);
    if (it == registry.running.end()) {
      registry.stops.insert(clip);
    } else {
      child = std::move(it->second.second);
      registry.running.erase(it);
    }
  }
  // The kill happens after the lock is released, on the handle moved out of the registry.
  if (child) (void)child->kill();
  return Value(nullptr);
}

json::Answer subjects_at_command(const Context& c, const util::Uuid& id, std::uint64_t at) {
  auto project = c.library.load(id);
  if (!project) return std::unexpected(project.error().text());
  return subjects_in_file(project->job.working_directory / p::kVisualFile, at);
}

json::Answer subject_track(const Context& c, const util::Uuid& id, const std::string& key) {
  auto project = c.library.load(id);
  if (!project) return std::unexpected(project.error().text());
  // The key comes from the caller, and only the form the app itself produces is turned into a
  // path.
  auto path = answer_path(project->job.working_directory, key);
  if (!path) return std::unexpected(std::string(kNotOurKey));
  auto text = util::read_file(*path);
  if (!text) return std::unexpected(std::string(kTrackGone));
  auto value = json::parse(*text);
  if (!value) return std::unexpected(value.error());
  return sorted_keys(*value);
}

}  // namespace following
