#pragma once
// The sign-in commands of this edition: the session view, sign-out with its
// notice to the account service, cancelling a sign-in, and the refusals.
#include <string_view>

#include "auth/client.hpp"
#include "json/arguments.hpp"

struct AppState;

namespace auth {

inline constexpr std::string_view kSyncUnavailable = "Account synchronization is unavailable in Offline Edition.";

// -> SessionView of the file as it is now
json::Answer session(const AppState& app);
// -> null; empties the pending sign-in
json::Answer cancel_browser_sign_in(AppState& app);
// Sends the notice when the stored session names a usable address, ignores
// its outcome, deletes the session file -> the signed-out view, or the
// system's text when the file cannot be deleted.
json::Answer sign_out(AppState& app, const ClientSettings& settings = {});
// start_browser_sign_in, poll_browser_sign_in, refresh_session, sync_now
json::Answer refuse_account_sync();

}  // namespace auth
