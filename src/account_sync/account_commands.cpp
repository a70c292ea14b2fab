/*
 * Each request opens the local document store for the given data folder, sends one get or save,
 * and turns the result into the page's answer. A store that cannot be opened is reported in its
 * own words, while a failed request goes through SyncError first. Sharing never opens the store.
 */
#include "account_sync/account_commands.hpp"

#include <string>

#include "account_sync/sync_error.hpp"
#include "library/options.hpp"
#include "repository/document.hpp"
#include "repository/local.hpp"

namespace account_sync {
namespace {

// The store's answer; its failures as the refusal the page shows.
json::Answer passed(repository::local::Result<json::Value> answer) {
  // Rewording happens here: a reason like "quota" reaches the page as a general sentence, while a
  // full sentence passes unchanged.
  if (!answer) return std::unexpected(SyncError::refused(std::move(answer.error())).display());
  return std::move(*answer);
}

}  // namespace

json::Answer account_preferences(const std::filesystem::path& app_data) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->get("preferences", {}));
}

// The changes arrive by value, so dropping a key leaves the caller's copy alone. Anything but an
// object goes to the store as it came.
json::Answer save_account_preferences(json::Value changes, const std::filesystem::path& app_data) {
  // Stored processing settings replaced unchecked could point the next start
  // at folders that do not exist, hiding every project.
  if (changes.is_object()) changes.erase("processing");
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->save("preferences", changes));
}

json::Answer account_analytics(std::uint32_t days, const std::filesystem::path& app_data) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->get("analytics", {{"days", std::to_string(days)}}));
}

json::Answer quote_run(std::uint64_t duration, const std::optional<library::JobOptions>& given,
                       const std::filesystem::path& app_data) {
  // A missing choice of options is quoted with the defaults.
  const library::JobOptions options = given.value_or(library::JobOptions::defaults());
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  return passed(store->save("credits/quote", repository::local::quote_body(duration, options)));
}

json::Answer sharing_refused() { return std::unexpected(std::string(kSharingRefused)); }

}  // namespace account_sync
