#pragma once
// The user's cookie choice for downloader runs, kept as downloads.json in the
// application data folder beside the kept cookies file cookies.txt.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/cookie_source.hpp"
#include "json/record.hpp"

namespace download {

// The browsers the downloader can read cookies from, in the order the
// refusal names them.
inline constexpr std::array<std::string_view, 9> kBrowsers = {
    "brave", "chrome", "chromium", "edge", "firefox", "opera", "safari", "vivaldi", "whale"};

// The most a cookies file may hold: 2 MiB.
inline constexpr std::size_t kMaxCookiesBytes = 2 * 1024 * 1024;

struct DownloadSettings {
  std::optional<std::string> cookies_from_browser;
  std::optional<std::filesystem::path> cookies_file;

  // The cookie source for a run: the kept cookies file when set, else the
  // browser name trimmed of white space when not empty, else none.
  std::optional<CookieSource> cookies() const;

  // The settings with the browser trimmed and lower-cased (a blank one
  // dropped), or the sentence naming the browsers that can be read.
  std::expected<DownloadSettings, std::string> checked() const;

  friend bool operator==(const DownloadSettings&, const DownloadSettings&) = default;
};

class DownloadStore {
 public:
  static DownloadStore create(const std::filesystem::path& app_data);

  // The stored settings; empty settings when the file is missing, unreadable
  // or not a settings document.
  DownloadSettings load() const;

  // Writes the settings as pretty JSON through a partial file beside them.
  std::expected<void, std::string> save(const DownloadSettings& settings) const;

  // Cookies from this browser from now on (none clears both choices); the
  // kept cookies file is deleted. Answers the new settings or a sentence.
  std::expected<DownloadSettings, std::string> choose_browser(const std::optional<std::string>& browser) const;

  // Keeps an owner-only copy of the cookies file the user picked and makes
  // it the cookie source. Only a regular file is opened, and never in a way
  // that waits on it. Answers the new settings or a sentence.
  std::expected<DownloadSettings, std::string> import_cookies(const std::filesystem::path& picked) const;

  const std::filesystem::path& settings_path() const { return settings_path_; }
  const std::filesystem::path& cookies_path() const { return cookies_path_; }

 private:
  std::filesystem::path settings_path_;
  std::filesystem::path cookies_path_;
};

}  // namespace download

template <>
struct json::Fields<download::DownloadSettings> {
  using S = download::DownloadSettings;
  static constexpr std::string_view name = "DownloadSettings";
  static constexpr auto list = std::tuple{
      json::field("cookies_from_browser", &S::cookies_from_browser),
      json::field("cookies_file", &S::cookies_file),
  };
};
