/*
 * Performs one blocking HTTP request per call through libcurl and collects the whole answer in
 * memory. A new handle is set up for each request, and its callbacks fill the Response that is
 * returned. A status such as 302 or 404 is an ordinary result, as redirects are not followed; only
 * a failed set-up or transfer gives an error text. Easy owns the handle and the header list and
 * frees them on every way out.
 */
#include "platform/http_request.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace platform::http {

namespace {

struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
  bool add_header(const std::string& line) {
    // On failure the old list is still valid and still owned, so headers is replaced only after
    // success.
    curl_slist* next = curl_slist_append(headers, line.c_str());
    if (!next) return false;
    headers = next;
    return true;
  }
};

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, hence the unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  // For " a b" first is 1 and last is 3, so three characters remain: "a b".
  return text.substr(first, last - first + 1);
}

// name must be given in lower case, since only the request's side is converted.
bool names_header(const Request& request, std::string_view name) {
  return std::ranges::any_of(request.headers, [&](const auto& header) { return lower(header.first) == name; });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  // Any count other than the one received would make libcurl abort the transfer.
  static_cast<Response*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& response = *static_cast<Response*>(user);
  const std::string_view line(data, size * count);
  // A status line starts a response of its own (an interim 1xx came first).
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  // Covers the blank line that ends the headers; returning its length tells libcurl to go on.
  if (colon == std::string_view::npos || colon == 0) return line.size();
  // "Set-Cookie: a=b" is stored as "set-cookie" and "a=b". Repeated headers stay separate entries,
  // in order of arrival.
  response.headers.emplace_back(lower(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  return line.size();
}

std::string failure_text(CURLcode code, const char* buffer) {
  std::string_view client = curl_easy_strerror(code);
  std::string_view detail = trimmed(buffer);
  // The buffer is empty when libcurl has nothing to add, and may only repeat the general text;
  // either way the text is given once.
  if (detail.empty() || detail == client) return std::string(client);
  return fmt::format("{}: {}", client, detail);
}

}  // namespace

void global_setup() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<Response, std::string> request(const Request& request) {
  global_setup();
  Easy easy;
  if (!easy.handle) return std::unexpected(std::string("the HTTP client could not be made"));
  CURL* curl = easy.handle;
  Response response;
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Zero would mean no time limit to libcurl, so zero and negative values become 1 ms.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout.count())));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);

  const std::string method = request.method.empty() ? std::string("GET") : request.method;
  // A given body is sent with any method but HEAD, which is tested first below.
  const bool sends_body = request.body || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    // Without this libcurl would wait for a body that the answer to HEAD does not have.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    // An absent body goes as an empty one ("content-length: 0").
    // libcurl reads the bytes during the transfer: they stay the caller's.
    const char* body = request.body ? request.body->data() : "";
    const std::size_t length = request.body ? request.body->size() : 0;
    // The explicit length lets a body with zero bytes in it go out whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    // POSTFIELDS turns the request into a POST, so another method, even GET with a body, has to be
    // named again.
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : request.headers) {
    // "name;" is libcurl's spelling of a header sent with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!easy.add_header(line)) return std::unexpected(std::string("the HTTP client ran out of memory"));
  }
  if (sends_body) {
    // No form type the caller did not ask for, and no wait for "100 Continue".
    if (!names_header(request, "content-type") && !easy.add_header("Content-Type:"))
      return std::unexpected(std::string("the HTTP client ran out of memory"));
    // A name followed by a bare colon makes libcurl leave out its own header; one given by the
    // caller, in any letter case, is kept.
    if (!names_header(request, "expect") && !easy.add_header("Expect:"))
      return std::unexpected(std::string("the HTTP client ran out of memory"));
  }
  // libcurl does not copy the list, so easy must hold it until the transfer is over.
  if (easy.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

  CURLcode code = curl_easy_perform(curl);
  // What had arrived before the failure is dropped, so a caller never gets a partial body.
  if (code != CURLE_OK) return std::unexpected(failure_text(code, error));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace platform::http
