/*
 * Runs the downloader to list a link or fetch its video, and turns the outcome into a result or a
 * DownloadError. Each listing or fetch loads the cookie source from the store, prepares a copy for
 * that run, builds the arguments and starts the program that the Downloader currently names. A
 * failed exit is worded by refusal from what the program said and the cookie source in force. Only
 * read_listing goes further, updating the working copy and trying once more. parse_listing calls
 * back into measure, which asks ffprobe about a media address.
 */
#include "download/runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "download/arguments.hpp"
#include "download/run_cookies.hpp"
#include "engine/follow.hpp"
#include "json/record.hpp"
#include "logging/log.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace download {
namespace {

constexpr std::string_view kTarget = "tolvo::download";

// The cookie source in force and its copy for one run.
struct Cookies {
  // The source as the user chose it. Refusals are worded from this one, since the run's own source
  // may name a temporary copy.
  std::optional<CookieSource> kept;
  // Must stay alive until the program has ended, because its destructor deletes the copy named in
  // the arguments.
  RunCookies run;
};

std::expected<Cookies, DownloadError> prepare_cookies(const DownloadStore& store) {
  // Loaded anew for each run, so a second try gets a fresh copy and any change of setting made in
  // between.
  auto kept = store.load().cookies();
  auto run = RunCookies::prepare(kept);
  if (!run) {
    logging::warn(kTarget, "the cookies could not be handed on", {{"error", run.error()}});
    return std::unexpected(DownloadError::not_started(run.error()));
  }
  return Cookies{std::move(kept), std::move(*run)};
}

platform::Command downloader_command(const std::filesystem::path& program, std::vector<std::string> arguments) {
  platform::Command command;
  command.program = program;
  command.arguments = std::move(arguments);
  return command;
}

// An error here means that the run itself failed and is reported as not started. A program that
// ran and exited with another code than 0 still comes back as an Output, for the caller to judge.
std::expected<platform::Output, DownloadError> run_to_end(const std::filesystem::path& program,
                                                          std::vector<std::string> arguments) {
  auto out = platform::run_to_end(downloader_command(program, std::move(arguments)));
  if (!out) {
    logging::warn(kTarget, "the downloader could not be started", {{"program", program}, {"error", out.error()}});
    return std::unexpected(DownloadError::not_started(out.error()));
  }
  return std::move(*out);
}

std::expected<void, DownloadError> make_folder(const std::filesystem::path& folder) {
  if (auto ec = util::make_private_folders(folder); ec) {
    logging::warn(kTarget, "the download's folder could not be made", {{"folder", folder}, {"error", ec}});
    return std::unexpected(DownloadError::no_folder(ec));
  }
  return {};
}

// The fetched video, renamed after `title`, or NoFile.
std::expected<std::filesystem::path, DownloadError> fetched_file(const std::filesystem::path& folder,
                                                                 std::string_view title) {
  auto file = downloaded_file(folder);
  if (!file) return std::unexpected(DownloadError::no_file());
  return rename_to_title(*file, title);
}

// Runs the update-time program to its end; true only when it exited with 0.
bool run_update_step(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto words = fmt::format("{}", fmt::join(arguments, " "));
  auto out = run_to_end(program, arguments);
  if (!out) return false;
  if (out->status.success()) {
    logging::info(kTarget, "downloader ran", {{"arguments", words}, {"said", util::to_valid_utf8(out->stdout_bytes)}});
    return true;
  }
  logging::warn(kTarget, "downloader failed", {{"arguments", words}, {"said", util::to_valid_utf8(out->stderr_bytes)}});
  return false;
}

// Writes down the facts of the shipped program that the working copy was last updated against. The
// atomic write keeps a half-written record from being read.
std::expected<void, std::string> record_shipped(const Downloader& downloader) {
  auto facts = Shipped::of(downloader.shipped());
  if (!facts) return std::unexpected(facts.error());
  auto text = json::to_compact(*facts);
  if (!text) return std::unexpected(text.error());
  if (auto written = util::write_atomically(downloader.record(), *text); !written)
    return std::unexpected(util::os_error_text(written.error()));
  return {};
}

std::expected<void, std::string> forget_shipped(const Downloader& downloader) {
  // A record that does not exist is already the wanted state, so ENOENT counts as success.
  if (::unlink(downloader.record().c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  return {};
}

std::mutex& updating() {
  // One lock for the whole process, shared by every Runner. Being a local static, it is made on
  // first use, and C++ guarantees that this happens once even with several threads.
  static std::mutex lock;
  return lock;
}

}  // namespace

void update_working_copy(const Downloader& downloader) {
  logging::info(kTarget, "updating the downloader and trying that link again");
  // Held to the end of the function, so two listings that fail together do not write the same copy
  // at once. The second waits and then does its own update.
  std::lock_guard hold(updating());
  // Gathers every failure into one value for the log line below. Nothing is returned to the
  // caller, which tries the link again either way.
  auto outcome = [&]() -> std::expected<void, std::string> {
    auto copy = downloader.updatable();
    if (!copy) return std::unexpected(copy.error());
    (void)run_update_step(*copy, update_arguments());
    // The result of the update run is dropped on purpose: with no release to be had, the copy may
    // still work. Whether it starts and answers --version decides if the record is written or
    // removed.
    if (run_update_step(*copy, {"--version"})) return record_shipped(downloader);
    return forget_shipped(downloader);
  }();
  if (!outcome) logging::warn(kTarget, "the downloader could not be updated", {{"error", outcome.error()}});
}

void Runner::update_working_copy() const { download::update_working_copy(downloader_); }

std::expected<Listing, DownloadError> Runner::listing_once(std::string_view link) const {
  auto cookies = prepare_cookies(store_);
  if (!cookies) return std::unexpected(cookies.error());
  // cookies is a local of this function, so the copied file is there for the whole run and goes
  // when the listing has been parsed.
  auto out = run_to_end(downloader_.program(), listing_arguments(link, deno_, cookies->run.source()));
  if (!out) return std::unexpected(out.error());
  if (!out->status.success()) return std::unexpected(refusal(util::to_valid_utf8(out->stderr_bytes), cookies->kept));
  return parse_listing(util::to_valid_utf8(out->stdout_bytes), link,
                       [this](std::string_view address) { return measure(address); });
}

std::expected<Listing, DownloadError> Runner::read_listing(std::string_view link) const {
  auto first = listing_once(link);
  // A success, or a failure that a newer downloader would not mend, such as a playlist or a live
  // stream, is answered after one run.
  if (first || !first.error().might_be_stale()) return first;
  logging::debug(kTarget, "the listing looked stale", {{"error", first.error().message()}});
  update_working_copy();
  // Returned whatever it says, so one request never makes more than two listings.
  return listing_once(link);
}

std::expected<std::filesystem::path, DownloadError> Runner::fetch(std::string_view link,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view title) const {
  // Made before the cookies are prepared, so a folder that cannot be made ends the fetch before
  // any copy of them exists.
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  auto cookies = prepare_cookies(store_);
  if (!cookies) return std::unexpected(cookies.error());
  auto out = run_to_end(downloader_.program(), fetch_arguments(link, folder, platform::located(tools_.ffmpeg_path()),
                                                               deno_, cookies->run.source()));
  if (!out) return std::unexpected(out.error());
  if (!out->status.success()) return std::unexpected(refusal(util::to_valid_utf8(out->stderr_bytes), cookies->kept));
  return fetched_file(folder, title);
}

// The outer error covers what goes wrong before the program is running. From then on the answer is
// a FetchEnd with the exit code, and success or refusal is found inside it.
std::expected<FetchEnd, DownloadError> Runner::fetch_following(std::string_view link,
                                                               const std::filesystem::path& folder,
                                                               std::string_view title, const Holder& holder,
                                                               const OnProgress& on_progress) const {
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  auto cookies = prepare_cookies(store_);
  if (!cookies) return std::unexpected(cookies.error());
  auto child = platform::spawn(downloader_command(
      downloader_.program(),
      fetch_arguments(link, folder, platform::located(tools_.ffmpeg_path()), deno_, cookies->run.source())));
  if (!child) {
    logging::warn(kTarget, "the downloader could not be started", {{"error", child.error()}});
    return std::unexpected(DownloadError::not_started(child.error()));
  }
  // Handed over before the following starts, since follow_child holds this thread until the
  // program ends and the holder needs the handle while it runs.
  holder(child->handle());

  // What is not progress is the downloader's say, for the refusal.
  engine::FailureLog said;
  const auto code = engine::follow_child(*child, said, [&](const platform::ChildEvent& line) {
    if (auto progress = parse_progress(line.text))
      on_progress(*progress);
    else
      said.push(line.text);
  });
  // Exit code 0 alone is not success: the inner result is still an error if no downloaded file is
  // found in the folder.
  if (code == 0) return FetchEnd{code, fetched_file(folder, title)};
  return FetchEnd{code, std::unexpected(refusal(std::move(said).into_reason(code), cookies->kept))};
}

std::expected<Measured, std::string> Runner::measure(std::string_view address) const {
  // Lowered only for the test of the scheme. ffprobe is given the address as written, since the
  // case of a path can matter.
  const auto lower = util::to_lower(address);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    logging::info(kTarget, "the linked media is at an address ffprobe may not read", {{"address", std::string(address)}});
    return std::unexpected(DownloadError::unreadable().message());
  }
  // The protocol list also binds what the media refers to, so a remote playlist cannot lead
  // ffprobe to a local file. attached_pic is asked for because ffprobe lists cover art as a video
  // stream, and "--" keeps the address from being read as an option. The limit of 15 seconds stops
  // a server that never finishes answering from holding up the listing.
  auto out = tools_.ffprobe({"-v", "error", "-protocol_whitelist", "http,https,tcp,tls", "-show_entries",
                             "format=format_name,duration:stream=codec_type,codec_name:stream_disposition=attached_pic",
                             "-of", "json", "--", std::string(address)},
                            {.time_limit = std::chrono::seconds(15)});
  return measured_answer(out);
}

}  // namespace download
