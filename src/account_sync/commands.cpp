/*
 * Builds the settings view from the stored session and two guarded values, and changes a project's
 * upload choice through the library. Failures come back as text in the answer.
 */
#include "account_sync/commands.hpp"

#include "auth/session.hpp"
#include "library/commands.hpp"
#include "library/store.hpp"

namespace account_sync {

json::Answer sync_settings(const Context& c) {
  SyncSettings settings;
  // Without a loaded session, host stays empty and paired stays false.
  if (auto session = auth::SessionStore(c.session_file).load()) {
    settings.host = session->credentials.host;
    settings.paired = true;
  }
  {
    // Each lock is released before the next is taken, so time and error may come from different
    // moments.
    std::lock_guard lock(c.last_synced_at_ms.mutex);
    settings.last_synced_at_ms = c.last_synced_at_ms.value;
  }
  {
    std::lock_guard lock(c.last_sync_error.mutex);
    settings.last_error = c.last_sync_error.value;
  }
  auto value = json::to_value(settings);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

json::Answer set_uploads_clips(const library::Library& library, const util::Uuid& id, bool uploads) {
  // Refused before the library is touched.
  if (uploads) return std::unexpected(std::string(kUploadsUnavailable));
  // Under the project's lock, so a save elsewhere is not overwritten.
  auto saved = library.update(id, [](library::Project& project) -> std::expected<void, std::string> {
    project.uploads_clips = false;
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  return library::record_answer(library, *saved);
}

}  // namespace account_sync
