/*
 * Builds the desktop application's fixed configuration and turns parts of it into what a page is
 * held to. built_in_config fills a Config from constants and the front end's script digests;
 * page_policy then derives one page's content security policy from it, and grant_asset_scope turns
 * its asset patterns into grants on a Scope. No state is kept between calls.
 */
#include "app/config.hpp"

#include <algorithm>

namespace app {
namespace {

// Both the configured value and the key that grant_asset_scope compares with, so the two cannot
// drift apart.
constexpr std::string_view kAppDataPattern = "$APPDATA/**";

// Cuts at each semicolon, trims spaces and drops empty parts: "a; ;b " gives {"a", "b"}.
std::vector<std::string> split_directives(std::string_view policy) {
  std::vector<std::string> out;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    std::string_view part = policy.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    // For the last part end is npos, and npos + 1 wraps to 0, so without this break the loop would
    // not end.
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

Config built_in_config(const embedded::Bundle& front_end) {
  Config config;
  config.product_name = "TolvoClip Offline";
  config.version = std::string(kVersion);
  config.identifier = "com.tolvoclip.desktop.offline";
  config.package_name = "tolvo-desktop";
  config.package_description = "TolvoClip as a desktop application: local clip generation, synced to the account.";
  config.windows.push_back(WindowConfig{
      .label = std::string(kMainWindow),
      .title = config.product_name,
      .width = 1240,
      .height = 860,
      .min_width = 900,
      .min_height = 640,
      .create_at_start = false,
      .page = "index.html",
  });
  config.content_security_policy =
      "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; media-src 'self' asset: "
      "http://asset.localhost; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
  // Digest pages carry a leading slash, unlike the window's page above; digests of other pages are
  // dropped.
  for (const auto& digest : front_end.script_digests)
    if (digest.page == "/index.html") config.index_script_digests.emplace_back(digest.source);
  config.asset_scope = {std::string(kAppDataPattern)};
  config.permissions = PagePermissions{
      .window = std::string(kMainWindow),
      .page_scheme = std::string(kPageScheme),
      .page_host = std::string(kPageHost),
      .calls = {std::string(kAppVersion), std::string(kAppName), std::string(kMessageDialog),
                std::string(kOpenDialog), std::string(kOpenUrl), std::string(kOpenPath), std::string(kReveal)},
      .url_schemes = {"http", "https"},
  };
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.window_icon = "icons/32x32.png";
  config.external_programs = {"binaries/tolvo", "binaries/ffmpeg", "binaries/ffprobe"};
  return config;
}

std::string page_policy(const Config& config, std::string_view page_path, std::string_view media_origin) {
  auto directives = split_directives(config.content_security_policy);
  // The trailing space in each prefix makes the whole directive name match, not just its
  // beginning.
  if (!media_origin.empty())
    for (auto& d : directives)
      if (d.starts_with("img-src ") || d.starts_with("media-src ")) d += " " + std::string(media_origin);
  // A script-src already in the configuration stands as written and gets no digests added.
  if (std::none_of(directives.begin(), directives.end(), [](const auto& d) { return d.starts_with("script-src "); })) {
    std::string scripts = "script-src 'self'";
    if (page_path == "/index.html")
      for (const auto& digest : config.index_script_digests) scripts += " " + digest;
    directives.push_back(std::move(scripts));
  }
  std::string policy;
  for (const auto& d : directives) policy += (policy.empty() ? "" : "; ") + d;
  return policy;
}

// The comparison is exact and expands no globs, so a pattern other than kAppDataPattern grants
// nothing.
void grant_asset_scope(const Config& config, const std::filesystem::path& app_data, asset::Scope& scope) {
  for (const auto& pattern : config.asset_scope)
    if (pattern == kAppDataPattern) scope.allow_app_data(app_data);
}

}  // namespace app
