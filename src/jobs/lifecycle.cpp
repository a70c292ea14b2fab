/*
 * Creates, requeues and deletes projects, each command answering a value or one sentence of
 * refusal. A new project passes its checks first, is then saved, and has its id queued last, so no
 * id is queued for a record that failed to save. Retry keeps the same order of record first, queue
 * second. Retry and delete both consult the stored job state and the app's own view of what is
 * running, and refuse if either says the project is busy.
 */
#include "jobs/lifecycle.hpp"

#include <fmt/format.h>

#include "brand/kits.hpp"
#include "capabilities/capabilities.hpp"
#include "library/commands.hpp"
#include "logging/log.hpp"
#include "offline_setup/models.hpp"
#include "source/inspect.hpp"
#include "util/text.hpp"

namespace jobs {
namespace {

constexpr std::string_view kTarget = "tolvo::library";

bool finished(state::JobState s) { return !state::not_finished(s); }

}  // namespace

std::string project_name(std::string_view name, const std::filesystem::path& source) {
  auto trimmed = util::trim(name);
  if (!trimmed.empty()) return std::string(trimmed);
  auto file = library::file_name_of(source);
  if (file.empty()) return "Untitled";
  // The stem: without the last extension; a name whose only dot leads is whole.
  auto dot = file.rfind('.');
  // rfind takes the last dot, so "talk.final.mp4" gives "talk.final"; cutting at position 0, as in
  // ".mp4", would leave an empty name.
  if (dot == std::string::npos || dot == 0) return file;
  return file.substr(0, dot);
}

json::Answer create_project(AppState& app, const std::string& name, const std::filesystem::path& source_path,
                            library::JobOptions options) {
  std::error_code ec;
  if (auto refusal = source::not_a_file(source_path)) return std::unexpected(std::move(*refusal));
  // With the error_code overload a path that can't be examined doesn't throw: it counts as no
  // regular file and gets this refusal.
  if (!std::filesystem::is_regular_file(source_path, ec))
    return std::unexpected(source::no_file(source_path.native(), {}));
  if (auto ready = offline_setup::require_paths(app.engine.models_dir); !ready) return std::unexpected(ready.error());

  // The library saves this record only in queue_new_project, so a refusal further down leaves
  // nothing queued.
  auto project = library::Project::create(project_name(name, source_path), source_path, std::move(options), app.engine.work_dir,
                                 app.library.clock());
  // Admitted as inspect_source admits it: only a whole file the engine reads and takes makes a project; its
  // refusal, or why it could not be read, is the answer.
  auto reading = source::inspect_whole(app.engine, source_path);
  if (!reading) return std::unexpected(reading.error());
  if (reading->refused) return std::unexpected(*reading->refused);
  project.job.source_duration_ms = reading->duration_ms;
  return queue_new_project(app, std::move(project));
}

json::Answer queue_new_project(AppState& app, library::Project project) {
  // Saving comes first: if it fails, neither the brand kit's count nor the queue is touched.
  if (auto saved = app.library.save(project); !saved) return std::unexpected(saved.error().text());
  if (project.options.brand_kit_id) brand::count_project(app.app_data_dir, *project.options.brand_kit_id);
  app.enqueue(project.id);
  return library::record_answer(app.library, project);
}

json::Answer retry_project(AppState& app, const util::Uuid& id) {
  if (auto ready = offline_setup::require_paths(app.engine.models_dir); !ready) return std::unexpected(ready.error());
  // The check sits in the same callback as the reset, so it judges the very record that is about
  // to change.
  auto saved = app.library.update(id, [&](library::Project& project) -> std::expected<void, std::string> {
    // The running project counts as running whatever its record says.
    if (!finished(project.job.state) || app.is_running(project.id)) return std::unexpected(std::string(kAlreadyRunning));
    auto& job = project.job;
    // The last run's times and progress are cleared so the new run doesn't start with old figures.
    // source_duration_ms stays, since it describes the source and not the run.
    job.state = state::JobState::queued;
    job.started_at_ms.reset();
    job.finished_at_ms.reset();
    job.progress.reset();
    job.fetch_started_at_ms.reset();
    job.fetch_ms.reset();
    job.expected_run_ms.reset();
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  app.enqueue(id);
  return json::Value(nullptr);
}

json::Answer delete_project(AppState& app, const util::Uuid& id) {
  // Taken before the load and kept until the function returns, so it spans the state check and the
  // removals.
  auto hold = app.library.hold(id);
  auto project = app.library.load(id);
  if (!project) return std::unexpected(project.error().text());
  if (!finished(project->job.state) || app.is_running(id)) return std::unexpected(std::string(kStopBeforeDeleting));

  const auto folder_name = id.to_string();
  const auto media = app.engine.media_dir / folder_name;
  std::error_code ec;
  // A project without a media folder skips this step. A failed removal is logged and the deletion
  // goes on.
  if (std::filesystem::is_directory(media, ec)) {
    std::filesystem::remove_all(media, ec);
    if (ec) logging::warn(kTarget, "could not remove the fetched footage", {{"error", ec}, {"path", media}});
  }
  std::vector<std::filesystem::path> clips;
  for (const auto& clip : project->clips) clips.push_back(clip.path);
  // The working directory and clip paths come from the loaded record, while the sources folder is
  // derived from the id, as the media folder is.
  auto gone = app.library.discard(id, project->job.working_directory, app.engine.sources_dir / folder_name, clips);
  if (!gone) return std::unexpected(gone.error().text());
  return json::Value(nullptr);
}

}  // namespace jobs
