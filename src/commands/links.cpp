/*
 * Turns a link into a description, a queued project or a media item. All three commands go through
 * `listed`, which refuses text that is not a link and then reads the video's listing. inspect_link
 * answers that listing, create_project_from_url saves a record made from it and queues the job
 * without fetching the video here, and import_media_url alone downloads, through `fetch`, into a
 * new folder. A failure at a step ends the command with one sentence for the caller.
 */
#include "commands/links.hpp"

#include "app/app_state.hpp"
#include "brand/kits.hpp"
#include "capabilities/capabilities.hpp"
#include "download/arguments.hpp"
#include "download/fetch.hpp"
#include "download/listing.hpp"
#include "download/run_cookies.hpp"
#include "library/commands.hpp"
#include "library/options.hpp"
#include "media/add.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace commands {
namespace {

download::ListingRun listing_run(const AppState& app) {
  return {app.downloads, app.deno, app.downloader, app.engine.ffprobe};
}

// The listing's error has a type of its own; its message alone goes on, so the commands below deal
// only in plain sentences.
std::expected<download::Listing, std::string> listed(const AppState& app, const std::string& link) {
  if (!download::is_link(link)) return std::unexpected(std::string(download::kNotALink));
  auto listing = download::read_listing(listing_run(app), link);
  if (!listing) return std::unexpected(listing.error().message());
  return std::move(*listing);
}

// Fetches the listed video into `folder`; the fetched file or a sentence.
std::expected<std::filesystem::path, std::string> fetch(const AppState& app, const download::Listing& listing,
                                                        const std::filesystem::path& folder) {
  // The same cookie setting is used twice: to prepare what the run is given and, if the run fails,
  // to word the refusal.
  const auto cookies = app.downloads.load().cookies();
  auto run_cookies = download::RunCookies::prepare(cookies);
  if (!run_cookies) return std::unexpected(run_cookies.error());
  platform::Command command{app.downloader.program(),
                            download::fetch_arguments(listing.page_url, folder, platform::located(app.engine.ffmpeg),
                                                      app.deno, run_cookies->source())};
  auto out = platform::run_to_end(command);
  // Having no result is a different failure from a run that ended unsuccessfully: only the second
  // has error output from which a refusal can be worded.
  if (!out) return std::unexpected(out.error());
  if (!out->status.success())
    return std::unexpected(download::refusal(util::to_valid_utf8(out->stderr_bytes), cookies).message());
  auto file = download::downloaded_file(folder);
  if (!file) return std::unexpected(std::string(kNoFileLeft));
  return download::rename_to_title(*file, listing.title);
}

}  // namespace

json::Answer inspect_link(AppState& app, const std::string& url) {
  auto listing = listed(app, url);
  if (!listing) return std::unexpected(listing.error());
  return download::listing_answer(*listing);
}

json::Answer create_project_from_url(AppState& app, const std::string& url, const std::string& name,
                                     library::JobOptions options) {
  auto listing = listed(app, url);
  if (!listing) return std::unexpected(listing.error());
  auto trimmed = util::trim(name);
  // A name of nothing but spaces counts as none: "  " trims to empty, and the listing's title is
  // used instead.
  auto project = library::Project::from_link(trimmed.empty() ? listing->title : std::string(trimmed),
                                             listing->page_url, listing->source, std::move(options),
                                             app.engine.work_dir, app.library.clock());
  project.source_chapters = listing->chapters;
  project.job.source_duration_ms = listing->duration_ms;
  // Saving comes before counting and queueing: a failed save returns here, so neither the brand
  // kit's count nor the queue learns of a project that has no record.
  if (auto saved = app.library.save(project); !saved) return std::unexpected(saved.error().text());
  if (project.options.brand_kit_id) brand::count_project(app.app_data_dir, *project.options.brand_kit_id);
  app.enqueue(project.id);
  return library::record_answer(app.library, project);
}

json::Answer import_media_url(AppState& app, const util::Uuid& id, const std::string& url) {
  // Held until the answer: no update installs while the link is fetched and prepared.
  auto guard = app.work.processing();
  if (!guard) return std::unexpected(guard.error());
  // `listed` checks this again. Asking here as well puts it ahead of the project lookup, so a bad
  // link is refused as such even when the id is unknown.
  if (!download::is_link(url)) return std::unexpected(std::string(download::kNotALink));
  // An unknown project is refused before anything is fetched into a folder
  // that no project deletion would remove.
  if (auto project = app.library.load(id); !project) return std::unexpected(project.error().text());

  auto listing = listed(app, url);
  if (!listing) return std::unexpected(listing.error());
  // A random folder for each import keeps two imports into one project apart: the search for the
  // fetched file looks at this download alone, and the removal below takes nothing else with it.
  const auto folder = app.engine.media_dir / id.to_string() / util::Uuid::random_v4().to_string();
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected("nowhere to put the download: " + util::os_error_text(ec));
  auto file = fetch(app, *listing, folder);
  if (!file) return std::unexpected(file.error());
  auto added = media::add_media(app.library, app.engine, id, *file, listing->page_url);
  if (!added) {
    // No item holds the fetched file: it goes with its folder.
    std::filesystem::remove_all(folder, ec);
    return std::unexpected(added.error());
  }
  return json::to_value(*added);
}

}  // namespace commands
