/*
 * Turns the results of the runner and the settings store into the JSON answers of the downloader's
 * commands. The three settings commands pass through one helper, so they answer the same object
 * whether they read or change the choice.
 */
#include "download/commands.hpp"

namespace download {
namespace {

// Fails with the store's own error, or with the conversion's when the settings cannot be turned
// into JSON.
json::Answer answer(const std::expected<DownloadSettings, std::string>& settings) {
  if (!settings) return std::unexpected(settings.error());
  auto value = json::to_value(*settings);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

}  // namespace

std::string unreadable(std::string_view, json::PathFault fault) {
  // Every fault other than a NUL byte gets the "not absolute" wording.
  return std::string("That file could not be read: ") +
         (fault == json::PathFault::nul ? "there is no file by that name" : "the path is not absolute");
}

std::expected<json::Value, LinkFailure> inspect_link(const Runner& runner, const std::string& url) {
  // Checked before the runner is called, so text that is not a link never starts a listing.
  if (!is_link(url)) return std::unexpected(LinkFailure{std::string(kNotALink), failure_kinds::kUnusable});
  auto listing = runner.read_listing(url);
  if (!listing) return std::unexpected(LinkFailure{listing.error().message(), listing.error().failure_kind()});
  return listing_answer(*listing);
}

json::Answer download_settings(const DownloadStore& store) { return answer(store.load()); }

json::Answer set_cookie_browser(const DownloadStore& store, const std::optional<std::string>& browser) {
  return answer(store.choose_browser(browser));
}

json::Answer set_cookies_file(const DownloadStore& store, const std::filesystem::path& path) {
  return answer(store.import_cookies(path));
}

}  // namespace download
