/*
 * Turns local paths into URLs and back, leaving the escaping and the URL parsing to curl.
 * local_file_url picks the published base or the asset one and appends the encoded path;
 * local_path_of_url accepts either form and ends in decode_path. The published base is the one
 * piece of shared state: the functions that touch it directly take the mutex, and readers get a
 * copy, so it may change between two calls.
 */
#include "asset/url.hpp"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <mutex>

#include "util/text.hpp"

namespace asset {
namespace {

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::mutex base_mutex;
std::string published_base;

}  // namespace

std::string urlencoding(std::string_view text) {
  // curl escapes everything but the unreserved characters; "/" is kept by
  // escaping each piece between them.
  std::string out;
  out.reserve(text.size());
  while (true) {
    const auto slash = text.find('/');
    const std::string_view piece = text.substr(0, slash);
    // Two slashes in a row, or one at either end, give an empty piece. curl_easy_escape takes a
    // length of 0 as a request to measure the text with strlen, which would run on past the piece.
    if (!piece.empty()) {
      CurlText escaped(curl_easy_escape(nullptr, piece.data(), static_cast<int>(piece.size())));
      if (escaped) out += escaped.get();
    }
    if (slash == std::string_view::npos) break;
    out += '/';
    text.remove_prefix(slash + 1);
  }
  return out;
}

std::string url_under(std::string_view base, const std::filesystem::path& path) {
  return std::string(base) + urlencoding(util::to_valid_utf8(path.native()));
}

namespace {

using Url = std::unique_ptr<CURLU, UrlFree>;

Url parse_url(std::string_view url) {
  Url handle(curl_url());
  if (!handle) return {};
  const std::string text(url);
  // "asset" is not a scheme curl can transfer, so the parser has to be told to accept it.
  // CURLU_PATH_AS_IS keeps ".." segments, which would otherwise be folded away and change the path
  // that is read back.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return {};
  return handle;
}

std::optional<std::string> part(const Url& url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  CurlText text(raw);
  return std::string(text.get());
}

}  // namespace

std::optional<std::string> url_path(std::string_view url) {
  Url handle = parse_url(url);
  if (!handle) return {};
  return part(handle, CURLUPART_PATH);
}

std::optional<SchemeHost> url_scheme_host(std::string_view url) {
  Url handle = parse_url(url);
  if (!handle) return {};
  auto scheme = part(handle, CURLUPART_SCHEME);
  auto host = part(handle, CURLUPART_HOST);
  if (!scheme || !host) return {};
  return SchemeHost{std::move(*scheme), std::move(*host)};
}

std::string decode_path(std::string_view encoded_path) {
  if (encoded_path.starts_with('/')) encoded_path.remove_prefix(1);
  // curl reads a length of 0 as "up to the next NUL", and its length is an
  // int: an empty view is answered here, a longer one than an int is refused.
  if (encoded_path.empty()) return {};
  if (encoded_path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  int length = 0;
  CurlText decoded(curl_easy_unescape(nullptr, encoded_path.data(), static_cast<int>(encoded_path.size()), &length));
  if (!decoded) return {};
  return util::to_valid_utf8(std::string_view(decoded.get(), static_cast<std::size_t>(length)));
}

void publish_media_base(std::string base) {
  std::lock_guard lock(base_mutex);
  published_base = std::move(base);
}

void withdraw_media_base(std::string_view base) {
  std::lock_guard lock(base_mutex);
  // A late withdrawal by an earlier listener must leave a newer listener's base in place.
  if (published_base == base) published_base.clear();
}

std::string media_base() {
  std::lock_guard lock(base_mutex);
  return published_base;
}

std::string local_file_url(const std::filesystem::path& path) {
  // This copy must outlive the url_under call, because the view chosen below may point into it.
  const std::string base = media_base();
  return url_under(base.empty() ? kAssetBase : std::string_view(base), path);
}

std::optional<std::string> local_path_of_url(std::string_view url) {
  if (url.starts_with("asset:")) {
    auto path = url_path(url);
    if (!path) return {};
    return decode_path(*path);
  }
  const std::string base = media_base();
  if (base.empty() || !url.starts_with(base)) return {};
  // "<origin>/<secret>/<encoded>": the path after the secret keeps its "/".
  auto path = url_path(url);
  auto prefix = url_path(base);
  if (!path || !prefix || !prefix->ends_with('/') || !path->starts_with(*prefix)) return {};
  // Starting one before the prefix's end keeps its last "/" for decode_path to drop: with the
  // prefix "/abc/" (5 long), "/abc//a%20b.mp4" is cut at 4 to "//a%20b.mp4" and decodes to "/a
  // b.mp4".
  return decode_path(path->substr(prefix->size() - 1));
}

}  // namespace asset
