#pragma once
// Every run of the downloader: listing a link, fetching a video (to its end,
// or followed line by line for a project's download) and updating the
// working copy. Each run takes the program chosen as it starts (the working
// copy while it is current, Downloader::program) and the cookie source of the
// download settings, prepared for that run alone (RunCookies). Failures are
// DownloadErrors, whose sentences are the ones the user reads; the
// downloader's and the system's own words go to the log.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/downloader.hpp"
#include "download/error.hpp"
#include "download/fetch.hpp"
#include "download/listing.hpp"
#include "download/settings.hpp"
#include "engine/media_tools.hpp"
#include "platform/process.hpp"

namespace download {

// How a followed fetch ended: the exit code (none after a signal) and the
// fetched file, named after the title, or why there is none.
struct FetchEnd {
  std::optional<int> exit_code;
  std::expected<std::filesystem::path, DownloadError> file;
};

// The update run on its own (Runner::update_working_copy), for the handle given.
void update_working_copy(const Downloader& downloader);

class Runner {
 public:
  // `store` must outlive the runner. `tools` gives the fetch its ffmpeg (for
  // merging) and measures a directly linked file with ffprobe.
  Runner(const DownloadStore& store, std::filesystem::path deno, Downloader downloader, engine::MediaTools tools)
      : store_(store), deno_(std::move(deno)), downloader_(std::move(downloader)), tools_(std::move(tools)) {}

  // One run in listing mode.
  std::expected<Listing, DownloadError> listing_once(std::string_view link) const;
  // listing_once, and when that fails like an outdated downloader: the update
  // of the working copy, then listing_once again, whatever it gives.
  std::expected<Listing, DownloadError> read_listing(std::string_view link) const;

  // Fetches `link` into `folder` (made, owner-only, with its ancestors) and
  // renames the video after `title`; the file's path.
  std::expected<std::filesystem::path, DownloadError> fetch(std::string_view link, const std::filesystem::path& folder,
                                                            std::string_view title) const;

  using Holder = std::function<void(const platform::ChildHandle& child)>;
  using OnProgress = std::function<void(const Progress& progress)>;
  // The same, followed: the started child goes to `holder`, each progress
  // line to `on_progress` as it comes. Answers an error only when the fetch
  // did not start (no folder, no cookies, no program).
  std::expected<FetchEnd, DownloadError> fetch_following(std::string_view link, const std::filesystem::path& folder,
                                                         std::string_view title, const Holder& holder,
                                                         const OnProgress& on_progress) const;

  // The update between a listing that looked stale and its one retry: under
  // a lock held across the process, makes the working copy, lets it run
  // "--update", checks "--version", and records the shipped file it came from
  // (or removes the record when the updated copy does not answer). Every
  // failure is logged and swallowed.
  void update_working_copy() const;

  // Measures media at an http(s) address with ffprobe (15 s at most).
  // Refuses media that ffprobe could not read, or any other address, with a
  // sentence; ffprobe's own words go to the log, and its line naming an HTTP
  // status is answered for refusal() to say in the application's words.
  std::expected<Measured, std::string> measure(std::string_view address) const;

  const Downloader& downloader() const { return downloader_; }

 private:
  const DownloadStore& store_;
  std::filesystem::path deno_;
  Downloader downloader_;
  engine::MediaTools tools_;
};

}  // namespace download
