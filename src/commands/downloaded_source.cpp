/*
 * Deletes the fetched video of one linked project: the record is loaded, three refusals are tried
 * while nothing has been touched, and then the folder is deleted before the record that says so is
 * saved.
 */
#include "commands/downloaded_source.hpp"

#include <algorithm>
#include <system_error>

#include "app/app_state.hpp"
#include "library/commands.hpp"
#include "util/os_error.hpp"

namespace commands {
namespace {

// Whether the components of `folder` lead those of `path`.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  // Whole components are compared, so /s/ab does not lie inside /s/a although its text starts the
  // same. A path equal to the folder passes.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

json::Answer remove_downloaded_source(AppState& app, const util::Uuid& id) {
  auto project = app.library.load(id);
  if (!project) return std::unexpected(project.error().text());

  const auto folder = app.engine.sources_dir / id.to_string();
  if (!project->source_url) return std::unexpected(std::string(kOwnFile));
  if (state::not_finished(project->job.state)) return std::unexpected(std::string(kStillRunning));
  if (!project->source_path.empty() && !lies_inside(project->source_path, folder))
    return std::unexpected(std::string(kNotDownloaded));

  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    std::filesystem::remove_all(folder, ec);
    if (ec) return std::unexpected(util::os_error_text(ec));
  }

  // Also reached when the folder was already missing. A failed deletion returns above, leaving the
  // saved record as it was.
  project->source_removed_at_ms = app.library.clock().now_ms();
  project->poster_path.reset();
  if (auto saved = app.library.save(*project); !saved) return std::unexpected(saved.error().text());
  return library::record_answer(app.library, *project);
}

}  // namespace commands
