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
// "That file could not be read: ..." for a cookies file path holding a NUL
// byte or not absolute.
std::string unreadable(std::string_view given, json::PathFault fault);
// `set_cookies_file` with `path`, the file the user picked (refused with
// `unreadable`'s sentence at the boundary when unusable).
json::Answer set_cookies_file(const DownloadStore& store, const std::filesystem::path& path);

}  // namespace download
