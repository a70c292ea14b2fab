#pragma once
// The account service's client: made from a stored address, it sends the
// sign-out notice and reads every answer into a value or an AuthError.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/http_request.hpp"

namespace auth {

class AuthError {
 public:
  enum class Kind : std::uint8_t { NotAnAddress, Unreachable, Refused, TooManyAttempts, Status };

  static AuthError not_an_address() { return AuthError(Kind::NotAnAddress, {}, 0); }
  // `description`: the HTTP client's own text for the failure.
  static AuthError unreachable(std::string description) { return AuthError(Kind::Unreachable, std::move(description), 0); }
  static AuthError refused(std::string text) { return AuthError(Kind::Refused, std::move(text), 0); }
  static AuthError too_many_attempts() { return AuthError(Kind::TooManyAttempts, {}, 0); }
  static AuthError status(std::uint16_t code) { return AuthError(Kind::Status, {}, code); }

  Kind kind() const { return kind_; }
  // The carried text of Unreachable and Refused; empty otherwise.
  const std::string& text() const { return text_; }
  std::uint16_t status_code() const { return status_; }
  std::string display() const;

 private:
  AuthError(Kind kind, std::string text, std::uint16_t status) : kind_(kind), text_(std::move(text)), status_(status) {}
  Kind kind_;
  std::string text_;
  std::uint16_t status_;
};

struct ClientSettings {
  std::chrono::milliseconds timeout{20000};  // per request, everything included
  std::optional<std::string> ca_file;        // else the system's maintained bundle
};

inline constexpr std::string_view kUserAgent = "tolvo-desktop/1.0.1";
inline constexpr std::string_view kLogoutPath = "/api/desktop/logout";

class AuthClient {
 public:
  // From the stored address: blanks around it and every trailing "/" go;
  // what is left must begin with "http://" or "https://". A plain-http
  // address must name this machine (127.0.0.0/8, [::1], localhost), since
  // the requests carry the bearer token.
  static std::expected<AuthClient, AuthError> create(std::string_view stored_host, ClientSettings settings = {});

  // Never ends in "/".
  const std::string& host() const { return host_; }

  // Tells the service that the sign-in of `token` ends.
  std::expected<json::Value, AuthError> sign_out(const std::string& token) const;

  // Reads and classifies one answer.
  static std::expected<json::Value, AuthError> read(const platform::http::Response& response);

 private:
  AuthClient(std::string host, ClientSettings settings) : host_(std::move(host)), settings_(std::move(settings)) {}
  std::string host_;
  ClientSettings settings_;
};

// Whether the host of `url` is a loopback address or "localhost".
bool names_loopback(std::string_view url);

}  // namespace auth
