/*
 * Decides which framework calls the page may make and whether a navigation stays, opens outside or
 * is refused. Both decisions split addresses with curl's parser and refuse what does not parse,
 * apart from two about: addresses matched beforehand. Nothing is kept between calls: the answer
 * follows from the arguments alone.
 */
#include "app/permissions.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace app {
namespace {

struct Parts {
  std::string scheme;
  std::string host;
  std::string port;  // empty when the address names none
};

// Scheme, host and port of a URL with curl's parser; none when it does not parse.
std::optional<Parts> parts_of(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return {};
  const std::string text(url);
  // The flag lets schemes curl cannot transfer parse too; without it a page served under a custom
  // scheme would never match its own address.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  auto get = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), which, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
    // curl allocates the part, so it is copied and then released with curl_free.
    std::string value(raw);
    curl_free(raw);
    return value;
  };
  auto scheme = get(CURLUPART_SCHEME);
  if (!scheme) return {};
  Parts p{std::move(*scheme), get(CURLUPART_HOST).value_or(""), get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
  // Hosts are compared in lower case, so page_host has to be lower case to match.
  std::transform(p.host.begin(), p.host.end(), p.host.begin(), [](unsigned char c) { return std::tolower(c); });
  return p;
}

bool is_loopback(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

// Compares whole strings, case included; a pattern in the list matches only its own literal text.
bool granted(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool from_own_page(const PagePermissions& permissions, std::string_view window, std::string_view page_uri) {
  if (window != permissions.window) return false;
  auto p = parts_of(page_uri);
  return p && p->scheme == permissions.page_scheme && p->host == permissions.page_host;
}

std::string not_granted(std::string_view name) { return fmt::format("The page may not use {}.", name); }

std::expected<void, std::string> permit_framework_call(const PagePermissions& permissions, std::string_view window,
                                                       std::string_view page_uri, std::string_view name,
                                                       const json::Value& args) {
  // The caller is checked before the name, and arguments are examined for kOpenUrl alone.
  if (!from_own_page(permissions, window, page_uri)) return std::unexpected(std::string(kNotOwnPage));
  if (!granted(permissions.calls, name)) return std::unexpected(not_granted(name));
  if (name == kOpenUrl) {
    const json::Value& with = json::member(args, "with");
    if (!with.is_null()) return std::unexpected(std::string(kOnlyDefaultBrowser));
    const json::Value& url = json::member(args, "url");
    if (!url.is_string()) return std::unexpected(std::string(kOnlyWebAddresses));
    const auto& text = url.get_ref<const std::string&>();
    auto p = parts_of(text);
    // A scheme is matched with its "://" written out, as "http://*" grants.
    if (!p || p->host.empty() || !granted(permissions.url_schemes, p->scheme) ||
        !text.starts_with(p->scheme + "://") || text.find_first_of("\r\n\t ") != std::string::npos)
      return std::unexpected(std::string(kOnlyWebAddresses));
  }
  return {};
}

Navigation navigation(const PagePermissions& permissions, std::string_view uri, std::string_view media_origin) {
  // These have to come first, since the rules below would refuse them.
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::stay;
  auto p = parts_of(uri);
  if (!p) return Navigation::refuse;
  // The page's scheme is settled here, so another host under it is refused and never opened
  // outside, even if that scheme is http.
  if (p->scheme == permissions.page_scheme) return p->host == permissions.page_host ? Navigation::stay : Navigation::refuse;
  if (p->scheme != "http" && p->scheme != "https") return Navigation::refuse;
  // The host form some web views give custom schemes: an "asset" address in disguise.
  if (p->host.empty() || p->host == "asset.localhost") return Navigation::refuse;
  if (!media_origin.empty()) {
    auto media = parts_of(media_origin);
    // The listener answers on its port whatever loopback name reaches it.
    if (media && is_loopback(p->host) && p->port == media->port) return Navigation::refuse;
  }
  return Navigation::open_outside;
}

}  // namespace app
