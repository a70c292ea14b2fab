#pragma once
// The sign-in commands of this edition: the session view, sign-out with its
// notice to the account service, cancelling a sign-in, and the refusals.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/approval.hpp"
#include "auth/client.hpp"
#include "json/answer.hpp"
#include "util/guarded.hpp"

namespace auth {

// What the sign-in commands reach of the application: the stored session's
// file, the sign-in waiting for approval and the last synchronisation error.
struct Context {
  const std::filesystem::path& session_file;
  util::Guarded<std::optional<WaitingApproval>>& pending_approval;
  util::Guarded<std::optional<std::string>>& last_sync_error;
};

inline constexpr std::string_view kSyncUnavailable = "Account synchronization is unavailable in Offline Edition.";

// -> SessionView of the file as it is now
json::Answer session(const Context& c);
// -> null; empties the pending sign-in
json::Answer cancel_browser_sign_in(const Context& c);
// Sends the notice when the stored session names a usable address, ignores
// its outcome, deletes the session file -> the signed-out view, or the
// system's text when the file cannot be deleted.
json::Answer sign_out(const Context& c, const ClientSettings& settings = {});
// start_browser_sign_in, poll_browser_sign_in, refresh_session, sync_now
json::Answer refuse_account_sync();

}  // namespace auth
