#pragma once
// The update check: asks the feed whether a newer release exists for this
// target, believes it only as far as the signed metadata in its answer says,
// and cross-checks the metadata against the release fields the updater reads
// from a second request of the same feed.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "offline_updates/settings.hpp"

namespace offline_updates {

inline constexpr std::string_view kNeedsHttps = "Updater endpoints require HTTPS.";
inline constexpr std::string_view kNotSigned = "The update metadata was not signed.";
inline constexpr std::string_view kMalformed = "The update metadata could not be read.";
inline constexpr std::string_view kNotTrusted = "The update metadata is not signed by a trusted key.";
inline constexpr std::string_view kWrongTarget = "The update metadata is expired or names another target.";
inline constexpr std::string_view kBadEndpoint = "Invalid updater endpoint.";
inline constexpr std::string_view kOffline =
    "Couldn't check for updates: this computer seems to be offline. Check its connection and try again.";
inline constexpr std::string_view kUnreachable = "Couldn't reach the update server just now. Try again later.";
inline constexpr std::string_view kChanged = "The release changed during verification. Check for updates again.";

// A release as the updater reads it from the feed.
struct Release {
  std::string version;
  std::string url;  // in the URL Standard's text form
  std::string signature;
};

// An update that the check found, with its verified claims.
struct Checked {
  Release release;
  json::Value claims;
};

// "{host}/api/v1/updates/{edition}/{platform}/{architecture}/{version}"
std::string feed_url(std::string_view host, std::string_view edition, std::string_view platform,
                     std::string_view architecture, std::string_view version);

// {"available":true,"installed":…,"notes":…,"version":…}; notes trimmed, null
// when missing, not a text or blank.
json::Value offered(std::string_view version, const json::Value& claims, bool installed);

// Whether the claims name this target and have not expired at `now_s`.
bool claims_hold(const json::Value& claims, const Target& target, std::uint64_t now_s);

// The URL Standard's text of an absolute URL (host in lower case), or nothing.
std::optional<std::string> normalised_url(std::string_view url);

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b` (semantic
// versions); nothing when either is not one.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Nothing when no update is offered; else the update; else the failure text.
std::expected<std::optional<Checked>, std::string> check(const Settings& settings);

}  // namespace offline_updates
