#pragma once
// The user's cookie choice for downloader runs, kept as downloads.json in the
// application data folder beside the kept cookies file cookies.txt.
#include <filesystem>
#include <optional>
#include <string>

#include "download/cookie_source.hpp"
#include "json/record.hpp"

namespace download {

struct DownloadSettings {
  std::optional<std::string> cookies_from_browser;
  std::optional<std::filesystem::path> cookies_file;

  // The cookie source for a run: the kept cookies file when set, else the
  // browser name trimmed of white space when not empty, else none.
  std::optional<CookieSource> cookies() const;

  friend bool operator==(const DownloadSettings&, const DownloadSettings&) = default;
};

class DownloadStore {
 public:
  static DownloadStore create(const std::filesystem::path& app_data);

  // The stored settings; empty settings when the file is missing, unreadable
  // or not a settings document.
  DownloadSettings load() const;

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
