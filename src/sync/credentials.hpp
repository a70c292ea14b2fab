#pragma once
// What a stored sign-in authorises requests with.
#include <string>

#include "json/record.hpp"

namespace account_sync {

struct Credentials {
  std::string host;   // the account service's base address, as stored
  std::string token;  // bearer token of this machine; never shown or logged
};

}  // namespace account_sync

template <>
struct json::Fields<account_sync::Credentials> {
  using C = account_sync::Credentials;
  static constexpr std::string_view name = "Credentials";
  static constexpr auto list = std::tuple{json::field("host", &C::host), json::field("token", &C::token)};
};
