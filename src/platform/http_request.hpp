#pragma once
// One small HTTP request over libcurl: the whole answer in memory.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{20000};  // total
  std::optional<std::string> ca_file;        // else libcurl's default (Debian bundle)
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
};

// No redirect is followed (a 3xx is answered as it is). A transport failure answers the client's
// own text (curl_easy_strerror plus the error buffer when it says more). Only http:// and
// https:// addresses are fetched; certificates are always verified.
std::expected<Response, std::string> request(const Request& request);

// libcurl's process-wide set-up, done once; every libcurl user calls it before its first handle.
void global_setup();

}  // namespace platform::http
