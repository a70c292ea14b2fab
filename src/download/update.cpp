/*
 * Runs the downloader's working copy to update it, then records whether the result is usable. The
 * whole sequence holds one process-wide lock: get the copy, run its update, ask for its version,
 * then write or remove the record of the shipped file. Nothing is reported to the caller; failures
 * end in the log.
 */
#include "download/update.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "download/arguments.hpp"
#include "logging/log.hpp"
#include "platform/process.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace download {
namespace {

constexpr std::string_view kTarget = "tolvo::download::update";

std::expected<void, std::string> record_shipped(const Downloader& downloader) {
  auto facts = Shipped::of(downloader.shipped());
  if (!facts) return std::unexpected(facts.error());
  auto text = json::to_compact(*facts);
  if (!text) return std::unexpected(text.error());
  if (auto written = util::write_atomically(downloader.record(), *text); !written)
    return std::unexpected(util::os_error_text(written.error()));
  return {};
}

// A record that was never there counts as removed.
std::expected<void, std::string> forget_shipped(const Downloader& downloader) {
  if (::unlink(downloader.record().c_str()) != 0 && errno != ENOENT)
    return std::unexpected(util::os_error_text(errno));
  return {};
}

}  // namespace

std::mutex& updating() {
  // A local static is made once, on first use and even with several threads, so all callers share
  // one mutex.
  static std::mutex lock;
  return lock;
}

bool update_downloader(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto words = fmt::format("{}", fmt::join(arguments, " "));
  auto out = platform::run_to_end(platform::Command{program, arguments});
  if (!out) {
    logging::warn(kTarget, "the downloader could not be started", {{"arguments", words}, {"error", out.error()}});
    return false;
  }
  if (out->status.success()) {
    // A successful run is logged with its standard output, a failed one with its standard error.
    logging::info(kTarget, "downloader ran", {{"arguments", words}, {"said", util::to_valid_utf8(out->stdout_bytes)}});
    return true;
  }
  logging::warn(kTarget, "downloader failed", {{"arguments", words}, {"said", util::to_valid_utf8(out->stderr_bytes)}});
  return false;
}

void update_working_copy(const Downloader& downloader) {
  logging::info(kTarget, "updating the downloader and trying that link again");
  // Taken before the copy is asked for, so that making it is covered too. The mutex is not
  // recursive: a caller must not already hold updating().
  std::lock_guard hold(updating());
  auto outcome = [&]() -> std::expected<void, std::string> {
    auto copy = downloader.updatable();
    if (!copy) return std::unexpected(copy.error());
    (void)update_downloader(*copy, update_arguments());
    // The version run decides, not the exit code of the update: after a failed update a copy that
    // still answers is recorded all the same.
    if (update_downloader(*copy, {"--version"})) return record_shipped(downloader);
    return forget_shipped(downloader);
  }();
  if (!outcome) logging::warn(kTarget, "the downloader could not be updated", {{"error", outcome.error()}});
}

}  // namespace download
