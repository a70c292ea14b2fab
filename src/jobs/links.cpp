/*
 * Turns a link into a queued project or into a media item of an existing one. Both commands do
 * their cheap checks first, then ask the downloader for a listing, and from there on use the
 * listing's page address instead of the typed url. Creating a project stops at the listing and
 * hands the record to queue_new_project. Importing goes on to fetch the file into a new folder and
 * add it to the project.
 */
#include "jobs/links.hpp"

#include "download/listing.hpp"
#include "jobs/lifecycle.hpp"
#include "media/add.hpp"
#include "offline_setup/models.hpp"
#include "util/text.hpp"

namespace jobs {
namespace {

std::expected<download::Listing, std::string> listed(const AppState& app, const std::string& link) {
  auto listing = link_runner(app).read_listing(link);
  if (!listing) return std::unexpected(listing.error().message());
  return std::move(*listing);
}

}  // namespace

download::Runner link_runner(const AppState& app) {
  return {app.downloads, app.deno, app.downloader, engine::MediaTools::of(app.engine)};
}

json::Answer create_project_from_url(AppState& app, const std::string& url, const std::string& name,
                                     library::JobOptions options) {
  if (!download::is_link(url)) return std::unexpected(std::string(download::kNotALink));
  if (auto ready = offline_setup::require_paths(app.engine.models_dir); !ready) return std::unexpected(ready.error());
  auto listing = listed(app, url);
  if (!listing) return std::unexpected(listing.error());
  auto trimmed = util::trim(name);
  // A name of only spaces trims to nothing and gives way to the listing's title.
  auto project = library::Project::from_link(trimmed.empty() ? listing->title : std::string(trimmed),
                                             listing->page_url, listing->source, std::move(options),
                                             app.engine.work_dir, app.library.clock());
  // Set before the hand-over, because queue_new_project saves the record as it receives it.
  project.source_chapters = listing->chapters;
  project.job.source_duration_ms = listing->duration_ms;
  return queue_new_project(app, std::move(project));
}

json::Answer import_media_url(AppState& app, const util::Uuid& id, const std::string& url) {
  // Held until the answer: no update installs while the link is fetched and prepared.
  auto guard = app.work.processing();
  if (!guard) return std::unexpected(guard.error());
  if (!download::is_link(url)) return std::unexpected(std::string(download::kNotALink));
  // An unknown project is refused before anything is fetched into a folder
  // that no project deletion would remove.
  if (auto project = app.library.load(id); !project) return std::unexpected(project.error().text());

  auto listing = listed(app, url);
  if (!listing) return std::unexpected(listing.error());
  // The random last part gives each import its own folder below the project's, so the clean-up
  // after a failed add can remove the whole folder without touching other imports.
  const auto folder = app.engine.media_dir / id.to_string() / util::Uuid::random_v4().to_string();
  auto file = link_runner(app).fetch(listing->page_url, folder, listing->title);
  // NoFile is answered with this module's own sentence; every other kind of failure answers with
  // the error's message.
  if (!file && file.error().kind() == download::DownloadError::Kind::NoFile)
    return std::unexpected(std::string(kNoFileLeft));
  if (!file) return std::unexpected(file.error().message());
  auto added = media::add_media(app.library, app.engine, id, *file, listing->page_url);
  if (!added) {
    // No item holds the fetched file: it goes with its folder.
    std::error_code ec;
    // The error code is left unread so that the caller hears why the add failed, whether or not
    // the folder could be removed.
    std::filesystem::remove_all(folder, ec);
    return std::unexpected(added.error());
  }
  return json::to_value(*added);
}

}  // namespace jobs
