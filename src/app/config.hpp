#pragma once
// The application's built-in configuration: its identity, its window, the
// security policy of its page, the files the page may load, what the page may
// ask of the host's own facilities, and its icons. Nothing of it is read at
// run time.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "asset/scope.hpp"
#include "embedded/bundle.hpp"

namespace app {

struct WindowConfig {
  std::string label;
  std::string title;
  double width = 0;  // inner size, logical pixels
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool create_at_start = false;  // setup creates it, not the host
  std::string page;              // the embedded page it shows
  bool resizable = true;
};

// Framework calls: the host's own facilities the page reaches through the bridge.
inline constexpr std::string_view kOpenDialog = "framework:open_dialog";
inline constexpr std::string_view kSaveDialog = "framework:save_dialog";
inline constexpr std::string_view kMessageDialog = "framework:message_dialog";
inline constexpr std::string_view kOpenUrl = "framework:open_url";
inline constexpr std::string_view kOpenPath = "framework:open_path";
inline constexpr std::string_view kReveal = "framework:reveal";
inline constexpr std::string_view kAppVersion = "framework:app_version";
inline constexpr std::string_view kAppName = "framework:app_name";
inline constexpr std::string_view kFrameworkPrefix = "framework:";

// What the page may ask of the host: only in the window named here, only
// while it shows the application's own page (`page_scheme`://`page_host`).
struct PagePermissions {
  std::string window;
  std::string page_scheme;
  std::string page_host;
  std::vector<std::string> calls;        // framework calls granted
  std::vector<std::string> url_schemes;  // what `framework:open_url` may open
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the application data folder
  std::string package_name;
  std::string package_description;
  std::vector<WindowConfig> windows;
  // Attached to every page served from the embedded front end.
  std::string content_security_policy;
  // The digests of index.html's inline scripts, in the policy's quoted form.
  std::vector<std::string> index_script_digests;
  // Where the page may load local files from; "$APPDATA/**" is every file
  // under the application data folder.
  std::vector<std::string> asset_scope;
  PagePermissions permissions;
  std::vector<std::string> icons;
  std::string window_icon;  // one of `icons`, 32 by 32 pixels
  // Programs packaged beside the executable, in the order they are listed.
  std::vector<std::string> external_programs;
};

// The version the application reports (semantic-version text).
inline constexpr std::string_view kVersion = "1.0.4";

// The main window's label.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPageScheme = "tolvo";
inline constexpr std::string_view kPageHost = "localhost";

// The configuration this build carries, with the digests of the front end's
// inline scripts.
Config built_in_config(const embedded::Bundle& front_end = {});

// The policy sent with one page of the front end: the built-in one with the
// media listener's origin (when one serves) allowed for images and media, and
// scripts limited to the page's own origin and, for "/index.html", its
// inline scripts.
std::string page_policy(const Config& config, std::string_view page_path, std::string_view media_origin);

// Grants the configuration's asset scope: "$APPDATA/**" becomes the whole
// application data folder, less its secrets.
void grant_asset_scope(const Config& config, const std::filesystem::path& app_data, asset::Scope& scope);

}  // namespace app
