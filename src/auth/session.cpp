#include "auth/session.hpp"

#include <fstream>
#include <iterator>

namespace auth {

std::optional<Session> SessionStore::load() const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_, ec)) return std::nullopt;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // The document reader allows white space around the one value and
  // refuses anything else after it.
  auto session = json::from_text<Session>(text);
  if (!session) return std::nullopt;
  return std::move(*session);
}

SessionView SessionView::from(const Session& session) {
  return {session.credentials.host, session.account, true};
}

SessionView current_view(const SessionStore& store) {
  auto session = store.load();
  return session ? SessionView::from(*session) : SessionView::signed_out();
}

}  // namespace auth
