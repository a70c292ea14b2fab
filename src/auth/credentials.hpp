#pragma once
// What a stored sign-in authorises requests with.
#include <string>

#include "json/record.hpp"

namespace auth {

struct Credentials {
  std::string host;   // the account service's base address, as stored
  std::string token;  // bearer token of this machine; never shown or logged
};

}  // namespace auth

template <>
struct json::Fields<auth::Credentials> {
  using C = auth::Credentials;
  static constexpr std::string_view name = "Credentials";
  static constexpr auto list = std::tuple{json::field("host", &C::host), json::field("token", &C::token)};
};
