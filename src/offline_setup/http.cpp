/*
 * Runs one blocking libcurl transfer and hands it to a Receiver piece by piece. `get` sets up the
 * handle and a Transfer, which both callbacks reach through their user pointer: on_body passes on
 * the head and then the bytes, on_progress drives tick and watches for a stall. A callback that
 * ends the transfer first notes the reason in Transfer, and `get` reads those notes before
 * libcurl's own code.
 */
#include "offline_setup/http.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include "platform/http_request.hpp"

namespace offline_setup::http {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t kWriteRefused = CURL_WRITEFUNC_ERROR;
#else
// libcurl takes a count other than the block's length as an error, so 0 refuses any non-empty
// block.
constexpr std::size_t kWriteRefused = 0;
#endif

// libcurl keeps a pointer to the header list without copying it, so the list lives as long as the
// handle. The destructor covers the early returns of `get`.
struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

struct Transfer {
  CURL* curl;
  const Get& request;
  Receiver& receiver;
  bool local = false;  // a file:// address
  bool headed = false;
  bool stopped = false;
  bool stalled = false;
  std::optional<std::string> failure;
  // Starts before the connection is made, so time spent connecting counts towards the stall limit
  // too.
  Clock::time_point last_data = Clock::now();
  curl_off_t last_count = 0;

  std::optional<std::uint64_t> stated_length() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
      return std::nullopt;
    return static_cast<std::uint64_t>(length);
  }

  // The head before the first body byte.
  Head head_now() const {
    Head head;
    if (local) {
      // What an HTTP server answers for the same file; curl reports the
      // length still to come.
      auto rest = stated_length().value_or(0);
      head.length = rest;
      if (request.from == 0) {
        head.status = 200;
      } else {
        head.status = 206;
        // The last position is inclusive: from 100 with 50 bytes left gives "bytes 100-149/150".
        head.content_range = fmt::format("bytes {}-{}/{}", request.from, request.from + rest - 1, request.from + rest);
      }
      return head;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    struct curl_header* range = nullptr;
    // -1 picks the last request of a redirect chain, so the range belongs to the response whose
    // body arrives.
    if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &range) == CURLHE_OK && range)
      head.content_range = std::string(range->value);
    head.length = stated_length();
    return head;
  }

  // The head of a response that ended without a body byte.
  Head head_at_end(CURLcode code) const {
    if (!local) return head_now();
    // A range from the end of the file on (or past it) cannot be served.
    if (request.from > 0 || code == CURLE_BAD_DOWNLOAD_RESUME) return Head{416, std::nullopt, std::nullopt};
    return Head{200, std::nullopt, 0};
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.last_data = Clock::now();
  if (!t.headed) {
    t.headed = true;
    if (!t.receiver.head(t.head_now())) {
      t.stopped = true;
      return kWriteRefused;
    }
  }
  if (auto ok = t.receiver.body(std::string_view(data, length)); !ok) {
    t.failure = ok.error();
    return kWriteRefused;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  auto now = Clock::now();
  if (received != t.last_count) {
    t.last_count = received;
    t.last_data = now;
  }
  // Asked before the stall check, so the receiver's own failure is the one reported when both
  // apply.
  if (auto ok = t.receiver.tick(); !ok) {
    t.failure = ok.error();
    return 1;
  }
  if (now - t.last_data >= t.request.stall) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::expected<Ending, std::string> get(const Get& request, Receiver& receiver) {
  platform::http::global_setup();
  Easy easy;
  if (!easy.handle) return std::unexpected(std::string("the HTTP client could not be made"));
  CURL* curl = easy.handle;
  Transfer t{curl, request, receiver};
  char error[CURL_ERROR_SIZE] = {};
  std::string range = fmt::format("{}-", request.from);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Large reads keep the callbacks (and the progress they drive) few.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
  if (request.from > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this neither tick nor the stall limit would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  if (request.https_only) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  for (const auto& line : request.headers) {
    // A failed append returns null and leaves the old list as it was, so easy.headers changes
    // after the check and the destructor still frees it.
    curl_slist* next = curl_slist_append(easy.headers, line.c_str());
    if (!next) return std::unexpected(std::string("the HTTP client could not be made"));
    easy.headers = next;
  }
  if (easy.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

  // Settled before the transfer starts, since on_body builds the head according to `local`.
  CURLU* url = curl_url();
  if (url && curl_url_set(url, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
      t.local = std::string_view(scheme) == "file";
      curl_free(scheme);
    }
  }
  curl_url_cleanup(url);

  // No option makes libcurl fail on HTTP error statuses, so a 404 reaches the receiver's head like
  // any other response.
  CURLcode code = curl_easy_perform(curl);
  // The notes come first: after an abort, libcurl's code tells that a callback refused, not why.
  if (t.failure) return std::unexpected(*t.failure);
  if (t.stopped) return Ending::stopped;
  if (t.stalled) return std::unexpected(std::string(request.stalled));
  // A local range past the end goes on to the receiver as a 416 instead of failing here.
  const bool unservable_range = t.local && code == CURLE_BAD_DOWNLOAD_RESUME;
  if (code != CURLE_OK && !unservable_range)
    return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(code)));
  // With an empty body on_body had no first byte to announce, so the head is delivered here.
  if (!t.headed) {
    t.headed = true;
    if (!receiver.head(t.head_at_end(code))) return Ending::stopped;
  }
  return Ending::complete;
}

}  // namespace offline_setup::http
