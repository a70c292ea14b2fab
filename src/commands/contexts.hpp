#pragma once
// The parts of the application state each domain module works with, taken
// out for one command.
#include "account_sync/commands.hpp"
#include "auth/commands.hpp"
#include "editing/context.hpp"
#include "events/event_sink.hpp"
#include "following/context.hpp"
#include "media/library_commands.hpp"
#include "offline_updates/commands.hpp"

struct AppState;

namespace commands {

// The page's events; nowhere when nobody listens.
events::EventSink& sink(const AppState& app);

media::LibraryContext media_context(AppState& app);
editing::Context editing_context(AppState& app);
following::Context following_context(AppState& app);
auth::Context auth_context(AppState& app);
account_sync::Context sync_context(const AppState& app);
offline_updates::Context updates_context(AppState& app);

}  // namespace commands
