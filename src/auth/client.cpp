/*
 * Turns a stored address into an AuthClient, then sends the logout request and sorts the answer.
 * create is the one public way to build a client from an address, so its checks have passed before
 * a token is sent. sign_out maps a transport failure to Unreachable and hands an HTTP answer to
 * read, which decides by the status code.
 */
#include "auth/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "util/text.hpp"

namespace auth {

std::string AuthError::display() const {
  switch (kind_) {
    case Kind::NotAnAddress:
      return "that does not look like a TolvoClip address";
    case Kind::Unreachable:
      return text_ + " could not be reached";
    case Kind::Refused:
      return text_;
    case Kind::TooManyAttempts:
      return "too many attempts just now. Wait a minute and try again.";
    case Kind::Status:
      return fmt::format("the site answered with {}", status_);
  }
  return text_;
}

bool names_loopback(std::string_view url) {
  platform::http::global_setup();
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  std::string host;
  const std::string text(url);
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
  }
  // part is still null when parsing failed, which curl_free accepts.
  curl_free(part);
  curl_url_cleanup(parsed);
  if (host.empty()) return false;
  if (util::to_lower(host) == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

std::expected<AuthClient, AuthError> AuthClient::create(std::string_view stored_host, ClientSettings settings) {
  std::string_view host = util::trim(stored_host);
  while (host.ends_with('/')) host.remove_suffix(1);
  if (host.empty()) return std::unexpected(AuthError::not_an_address());
  const bool secure = host.starts_with("https://");
  if (!secure && !host.starts_with("http://")) return std::unexpected(AuthError::not_an_address());
  // The bearer token travels in the clear over plain http: only to this machine.
  if (!secure && !names_loopback(fmt::format("{}{}", host, kLogoutPath)))
    return std::unexpected(AuthError::not_an_address());
  return AuthClient(std::string(host), std::move(settings));
}

std::expected<json::Value, AuthError> AuthClient::sign_out(const std::string& token) const {
  platform::http::Request request{
      .method = "POST",
      .url = host_ + std::string(kLogoutPath),
      .headers = {{"user-agent", std::string(kUserAgent)},
                  {"authorization", "Bearer " + token},
                  {"accept", "application/json"}},
      .body = std::nullopt,
      .timeout = settings_.timeout,
      .ca_file = settings_.ca_file,
  };
  auto response = platform::http::request(request);
  if (!response) return std::unexpected(AuthError::unreachable(response.error()));
  return read(*response);
}

std::expected<json::Value, AuthError> AuthClient::read(const platform::http::Response& response) {
  json::Value value;  // null unless the body parses
  if (auto parsed = json::parse(response.body)) value = std::move(*parsed);
  const long status = response.status;
  // A 2xx answer with an empty or non-JSON body, such as a 204, is still a success and returns
  // null.
  if (status >= 200 && status <= 299) return value;
  std::optional<std::string> message;
  // Only an object can carry a message. A body such as ["message"] or {"message": 42} leaves it
  // unset, and a refusal then uses its default text.
  if (value.is_object()) {
    const auto& m = json::member(value, "message");
    if (m.is_string()) message = m.get<std::string>();
  }
  if (status == 401 || status == 403 || status == 422)
    return std::unexpected(AuthError::refused(message.value_or("that was refused")));
  if (status == 429) return std::unexpected(AuthError::too_many_attempts());
  return std::unexpected(AuthError::status(static_cast<std::uint16_t>(status)));
}

}  // namespace auth
