#include "download/settings.hpp"

#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace download {

std::optional<CookieSource> DownloadSettings::cookies() const {
  if (cookies_file) return CookieFile{*cookies_file};
  if (cookies_from_browser) {
    auto name = util::trim(*cookies_from_browser);
    if (!name.empty()) return CookieBrowser{std::string(name)};
  }
  return std::nullopt;
}

DownloadStore DownloadStore::create(const std::filesystem::path& app_data) {
  DownloadStore store;
  store.settings_path_ = app_data / "downloads.json";
  store.cookies_path_ = app_data / "cookies.txt";
  return store;
}

DownloadSettings DownloadStore::load() const {
  auto text = util::read_file(settings_path_);
  if (!text) return {};
  auto settings = json::from_text<DownloadSettings>(*text);
  if (!settings) return {};
  return *settings;
}

}  // namespace download
