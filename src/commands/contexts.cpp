/*
 * Takes out of AppState what a domain module works with and hands it over as that module's
 * context, put together anew on each call. Contexts that carry an event sink get it through
 * sink().
 */
#include "commands/contexts.hpp"

#include "app/app_state.hpp"

namespace commands {

events::EventSink& sink(const AppState& app) {
  // Static, so the reference returned when app.events is empty stays valid after the call.
  static events::NullSink none;
  return app.events ? *app.events : none;
}

media::LibraryContext media_context(AppState& app) {
  return {app.work, app.library, app.engine, app.app_data_dir, app.scope.get()};
}

editing::Context editing_context(AppState& app) {
  return {app.work, app.wake, app.library, app.engine, app.app_data_dir, sink(app)};
}

following::Context following_context(AppState& app) {
  return {app.work,         app.wake,      app.library,       app.engine,
          app.resource_dir, app.following, app.tracking_runs, sink(app)};
}

auth::Context auth_context(AppState& app) { return {app.session_file, app.pending_approval, app.last_sync_error}; }

account_sync::Context sync_context(const AppState& app) {
  return {app.session_file, app.last_synced_at_ms, app.last_sync_error};
}

offline_updates::Context updates_context(AppState& app) {
  return {app.work, app.wake, app.running, app.jobs, app.updates.get(), app.restart};
}

}  // namespace commands
