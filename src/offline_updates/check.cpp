/*
 * Asks the update feed whether a newer release exists, and offers it when the feed's signed
 * metadata and its plain release fields agree. check drives the steps: it builds the address,
 * fetches the feed, verifies the signed document, matches its claims against this installation,
 * then fetches the same address again through updater_check and compares the two readings. Failure
 * travels as std::unexpected with a message text, while an empty optional means there is no update
 * to offer. The settings supply the host, keys, clock and timeout.
 */
#include "offline_updates/check.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "logging/log.hpp"
#include "offline_updates/metadata.hpp"
#include "platform/http_request.hpp"

namespace offline_updates {

namespace {

// Owns one curl URL handle and frees it on destruction, so an instance is not to be copied.
// curl_url can return null, which has to be tested before get is called.
struct Url {
  CURLU* handle = curl_url();
  ~Url() { curl_url_cleanup(handle); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    // Copied out because curl allocated the text and curl_free has to release it.
    std::string out(text);
    curl_free(text);
    return out;
  }
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_text(const json::Value& claims, std::string_view key, std::string_view expected) {
  const auto& value = json::member(claims, key);
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const auto& value = json::member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string unreadable_answer(const std::string& detail) {
  logging::warn("tolvo::updates", "the update feed's answer is not JSON", {{"error", detail}});
  return "The update server's answer could not be read. Try again later.";
}

// The feed's answer, once for the signed metadata and once for the updater.
std::expected<platform::http::Response, std::string> get_feed(const Settings& settings, const std::string& url) {
  platform::http::Request request{.method = "GET", .url = url, .headers = {}, .body = std::nullopt,
                                  .timeout = settings.feed_timeout, .ca_file = std::nullopt};
  if (!settings.ca_file.empty()) request.ca_file = settings.ca_file.string();
  auto response = platform::http::request(request);
  if (!response) {
    // No network is a normal state for this edition: noted, not warned about.
    logging::info("tolvo::updates", "the update feed could not be reached", {{"url", url}, {"error", response.error()}});
    // The client's own words stay in the log; a name that would not resolve
    // means no network at all. A certificate refusal is said as it is.
    if (response.error().starts_with(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)))
      return std::unexpected(std::string(kOffline));
    if (response.error().find("certificate") == std::string::npos) return std::unexpected(std::string(kUnreachable));
    return std::unexpected(response.error());
  }
  // Statuses below 400 go back to the caller, which handles 204 itself and expects JSON from the
  // rest.
  if (response->status >= 400)
    return std::unexpected(fmt::format("The update feed answered with HTTP status {}.", response->status));
  return response;
}

// The updater's own check: the release fields of the feed's answer, offered
// only when newer than the running version.
std::expected<std::optional<Release>, std::string> updater_check(const Settings& settings, const std::string& url) {
  auto response = get_feed(settings, url);
  if (!response) return std::unexpected(response.error());
  if (response->status == 204) return std::nullopt;
  auto body = json::parse(response->body);
  if (!body) return std::unexpected(unreadable_answer(body.error()));
  Release release;
  auto version = text_member(*body, "version");
  auto address = text_member(*body, "url");
  auto signature = text_member(*body, "signature");
  if (!version || !address || !signature)
    return std::unexpected(std::string("The update feed's answer names no release."));
  auto order = compare_versions(*version, settings.target.version);
  if (!order) return std::unexpected(fmt::format("The update feed names an invalid version: {}", *version));
  // An equal version gives 0 and an older one -1; both mean nothing to offer.
  if (*order <= 0) return std::nullopt;
  // The address is kept in its normalised form, and check compares the claims' "url" with it byte
  // for byte, so the signed claims have to spell it that way too.
  auto normal = normalised_url(*address);
  if (!normal) return std::unexpected(fmt::format("The update feed names an invalid download address: {}", *address));
  release.version = *version;
  release.url = *normal;
  release.signature = *signature;
  return release;
}

// major.minor.patch, then the pre-release identifiers.
struct Version {
  std::uint64_t core[3] = {};
  std::vector<std::string> pre;
};

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto end = text.find(at, start);
    // At the last part end is npos, and substr cuts the oversized length to what is left. Empty
    // text gives one empty part, which parse_version refuses.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<Version> parse_version(std::string_view text) {
  text = text.substr(0, text.find('+'));  // build metadata takes no part
  const auto dash = text.find('-');
  // The core ends at the first dash, so later dashes belong to the pre-release: "1.2.3-rc-1" gives
  // 1, 2, 3 and "rc-1".
  auto core = split(text.substr(0, dash), '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  for (int i = 0; i < 3; ++i) {
    auto part = core[i];
    if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v.core[i]);
    // The digits were checked above, so what fails here is a number too large for 64 bits.
    if (ec != std::errc{}) return std::nullopt;
  }
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Digit runs are compared without conversion, so no integer type bounds their length: "9" is
    // shorter than "11" and comes first, where plain text order would put it last.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;
  return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::string feed_url(std::string_view host, std::string_view edition, std::string_view platform,
                     std::string_view architecture, std::string_view version) {
  return fmt::format("{}/api/v1/updates/{}/{}/{}/{}", host, edition, platform, architecture, version);
}

json::Value offered(std::string_view version, const json::Value& claims, bool installed) {
  // Notes stay null when the claim is missing, is not text or holds nothing but blanks; otherwise
  // they are trimmed at both ends.
  json::Value notes = nullptr;
  if (auto text = text_member(claims, "notes")) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto first = text->find_first_not_of(blanks);
    if (first != std::string::npos) notes = text->substr(first, text->find_last_not_of(blanks) - first + 1);
  }
  json::Value answer = json::Value::object();
  answer["available"] = true;
  answer["installed"] = installed;
  answer["notes"] = std::move(notes);
  answer["version"] = std::string(version);
  return answer;
}

// The text claims have to match exactly, including case; the channel is derived from the edition,
// so edition "x" needs channel "x-stable". The expiry has to lie strictly ahead: with now_s at
// 1000, an exp of 1000 fails and 1001 holds.
bool claims_hold(const json::Value& claims, const Target& target, std::uint64_t now_s) {
  if (!claims.is_object()) return false;
  if (!is_text(claims, "iss", "tolvo") || !is_text(claims, "aud", "tolvo-updater") ||
      !is_text(claims, "edition", target.edition) || !is_text(claims, "channel", target.edition + "-stable") ||
      !is_text(claims, "platform", target.platform) || !is_text(claims, "architecture", target.architecture))
    return false;
  const auto& exp = json::member(claims, "exp");
  if (exp.is_number_unsigned()) return exp.get<std::uint64_t>() > now_s;
  // A signed value is tested for being negative before the cast, which would otherwise turn -1
  // into a huge number far in the future. Fractions and text fall through to false.
  if (exp.is_number_integer()) {
    auto value = exp.get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) > now_s;
  }
  return false;
}

std::optional<std::string> normalised_url(std::string_view text) {
  Url url;
  if (!url.handle) return std::nullopt;
  const std::string copy(text);
  // The flag lets curl parse schemes it has no support for, so an unfamiliar scheme alone is no
  // reason to refuse the address.
  if (curl_url_set(url.handle, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  // curl keeps the host's capitals; the URL Standard does not.
  if (auto host = url.get(CURLUPART_HOST)) {
    if (curl_url_set(url.handle, CURLUPART_HOST, lower(*host).c_str(), 0) != CURLUE_OK) return std::nullopt;
  }
  // Drops the port when it is the scheme's default, so an https address with :443 and one without
  // come out the same.
  return url.get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

// Gives -1, 0 or 1 for a before, equal to or after b, and no value if either text does not parse.
// For "1.0.0-beta.2" against "1.0.0-beta.11" the cores and "beta" are equal, then 2 against 11
// gives -1.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  // A pre-release comes before its release.
  if (va->pre.empty() || vb->pre.empty()) {
    if (va->pre.empty() == vb->pre.empty()) return 0;
    return va->pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int order = compare_identifiers(va->pre[i], vb->pre[i])) return order;
  // When the shared identifiers are equal, the longer list is later: "1.0.0-rc" comes before
  // "1.0.0-rc.1".
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

std::expected<std::optional<Checked>, std::string> check(const Settings& settings) {
  // 1. The host.
  const auto& host = settings.host;
  // feed_url appends its path straight to the host text. A "?", "#" or "@" in it would shift where
  // the query, fragment or host name begins, and the path would no longer land where it belongs.
  if (!lower(host).starts_with("https://") || host.find_first_of("?#@") != std::string::npos)
    return std::unexpected(std::string(kNeedsHttps));

  // 2-7. The feed's answer.
  const auto& t = settings.target;
  const auto url = feed_url(host, t.edition, t.platform, t.architecture, t.version);
  auto response = get_feed(settings, url);
  if (!response) return std::unexpected(response.error());
  if (response->status == 204) return std::nullopt;
  auto body = json::parse(response->body);
  if (!body) return std::unexpected(unreadable_answer(body.error()));

  // 8-10. The signed metadata.
  auto document = text_member(*body, "signed_metadata");
  if (!document) return std::unexpected(std::string(kNotSigned));
  auto keys = public_keys(settings.metadata_keys);
  if (!keys) return std::unexpected(keys.error());
  auto claims = verify_document(*document, *keys);
  if (!claims)
    return std::unexpected(std::string(claims.error() == VerifyError::malformed ? kMalformed : kNotTrusted));

  // 11. What the claims name.
  if (!claims_hold(*claims, t, settings.clock->now_ms() / 1000)) return std::unexpected(std::string(kWrongTarget));

  // 12, 13. The updater for the same address.
  if (!normalised_url(url)) return std::unexpected(std::string(kBadEndpoint));
  auto updater_key = base64_decode(settings.updater_key);
  // Tested before the second request, so a bad key setting ends the check without one.
  if (!updater_key || updater_key->size() != 32) return std::unexpected(std::string("Invalid updater public key."));

  // 14. The updater's own reading of the feed.
  auto release = updater_check(settings, url);
  if (!release) return std::unexpected(release.error());
  // The second answer can differ from the first; if it offers nothing newer, there is no update
  // even though the signed claims held.
  if (!*release) return std::nullopt;

  // 15. The claims must name that very release.
  if (!is_text(*claims, "version", (*release)->version) || !is_text(*claims, "url", (*release)->url) ||
      !is_text(*claims, "signature", (*release)->signature))
    return std::unexpected(std::string(kChanged));
  return Checked{std::move(**release), std::move(*claims)};
}

}  // namespace offline_updates
