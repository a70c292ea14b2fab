/*
 * Carries out the sign-in commands as functions that return a JSON value or an error text, most of
 * them working on a Context of references. sign_out keeps a fixed order: load the session, send
 * the notice, delete the file, clear the last sync error, return the signed-out view.
 */
#include "auth/commands.hpp"

#include <unistd.h>

#include <cerrno>

#include "auth/session.hpp"
#include "logging/log.hpp"
#include "util/os_error.hpp"

namespace auth {

namespace {

constexpr std::string_view kTarget = "tolvo::auth";

json::Answer view_answer(const SessionView& view) {
  auto value = json::to_value(view);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

// Records carry the address and the outcome, never the token.
void send_notice(const Session& session, const ClientSettings& settings) {
  auto client = AuthClient::create(session.credentials.host, settings);
  if (!client) {
    logging::info(kTarget, "no sign-out notice sent",
                  {{"host", session.credentials.host}, {"outcome", client.error().display()}});
    return;
  }
  auto outcome = client->sign_out(session.credentials.token);
  logging::info(kTarget, "sign-out notice sent",
                {{"host", client->host()}, {"outcome", outcome ? std::string("accepted") : outcome.error().display()}});
}

}  // namespace

json::Answer session(const Context& c) { return view_answer(current_view(SessionStore(c.session_file))); }

json::Answer cancel_browser_sign_in(const Context& c) {
  std::lock_guard lock(c.pending_approval.mutex);
  c.pending_approval.value.reset();
  return json::Value();
}

json::Answer sign_out(const Context& c, const ClientSettings& settings) {
  const SessionStore store(c.session_file);
  // A session that does not load sends no notice, yet its file is still deleted below.
  if (auto stored = store.load()) send_notice(*stored, settings);
  // unlink, not a removal that would take an empty folder standing there.
  if (::unlink(store.path().c_str()) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // A file that is already gone counts as signed out. Another failure returns here and leaves
    // the last sync error as it was.
    if (error != ENOENT) return std::unexpected(util::os_error_text(error));
  }
  {
    std::lock_guard lock(c.last_sync_error.mutex);
    c.last_sync_error.value.reset();
  }
  return view_answer(SessionView::signed_out());
}

json::Answer refuse_account_sync() { return std::unexpected(std::string(kSyncUnavailable)); }

}  // namespace auth
