#pragma once
// The settings screen's cookie commands; each answers the settings object
// ({"cookies_from_browser", "cookies_file"}) or one sentence.
#include "download/settings.hpp"
#include "json/arguments.hpp"

namespace download {

// `download_settings`: the stored choice; never fails.
json::Answer download_settings(const DownloadStore& store);
// `set_cookie_browser`: a browser's name, or none.
json::Answer set_cookie_browser(const DownloadStore& store, const std::optional<std::string>& browser);
// `set_cookies_file` with `path`, the file the user picked.
json::Answer set_cookies_file(const DownloadStore& store, const json::Value& args);

}  // namespace download
