#pragma once
// The stored sign-in: session.json in the application data folder, read
// afresh on every call (this edition never writes it), and its view for the
// page, which never carries the token.
#include <filesystem>
#include <optional>
#include <string>

#include "auth/credentials.hpp"
#include "json/record.hpp"

namespace auth {

struct Account {
  std::string name;
  std::string email;
};

struct Session {
  Credentials credentials;
  Account account;
};

class SessionStore {
 public:
  explicit SessionStore(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  // The session in the file; none when it is missing, unreadable, not one
  // JSON object of the stored form, or followed by anything but white space.
  std::optional<Session> load() const;

 private:
  std::filesystem::path path_;
};

struct SessionView {
  std::string host;  // as stored; "" when signed out
  std::optional<Account> account;
  bool signed_in = false;

  static SessionView from(const Session& session);
  static SessionView signed_out() { return {}; }
};

// The view of whatever the store holds now.
SessionView current_view(const SessionStore& store);

}  // namespace auth

template <>
struct json::Fields<auth::Account> {
  using A = auth::Account;
  static constexpr std::string_view name = "Account";
  static constexpr auto list = std::tuple{json::field("name", &A::name), json::field("email", &A::email)};
};

template <>
struct json::Fields<auth::Session> {
  using S = auth::Session;
  static constexpr std::string_view name = "Session";
  static constexpr auto list =
      std::tuple{json::field("credentials", &S::credentials), json::field("account", &S::account)};
};

template <>
struct json::Fields<auth::SessionView> {
  using V = auth::SessionView;
  static constexpr std::string_view name = "SessionView";
  static constexpr auto list = std::tuple{json::field("host", &V::host), json::field("account", &V::account),
                                          json::field("signed_in", &V::signed_in)};
};
