#include "sync/commands.hpp"

#include "app/app_state.hpp"
#include "auth/session.hpp"
#include "library/commands.hpp"

namespace account_sync {

json::Answer sync_settings(const AppState& app) {
  SyncSettings settings;
  if (auto session = auth::SessionStore(app.session_file).load()) {
    settings.host = session->credentials.host;
    settings.paired = true;
  }
  {
    std::lock_guard lock(app.last_synced_at_ms.mutex);
    settings.last_synced_at_ms = app.last_synced_at_ms.value;
  }
  {
    std::lock_guard lock(app.last_sync_error.mutex);
    settings.last_error = app.last_sync_error.value;
  }
  auto value = json::to_value(settings);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

json::Answer set_uploads_clips(AppState& app, const json::Value& args) {
  constexpr std::string_view kName = "set_uploads_clips";
  auto id = json::arg<util::Uuid>(args, "id", kName);
  if (!id) return std::unexpected(id.error());
  auto uploads = json::arg<bool>(args, "uploads", kName);
  if (!uploads) return std::unexpected(uploads.error());
  if (*uploads) return std::unexpected(std::string(kUploadsUnavailable));
  // Under the project's lock, so a save elsewhere is not overwritten.
  auto saved = app.library.update(*id, [](library::Project& project) -> std::expected<void, std::string> {
    project.uploads_clips = false;
    return {};
  });
  if (!saved) return std::unexpected(saved.error().text());
  return library::record_answer(app.library, *saved);
}

}  // namespace account_sync
