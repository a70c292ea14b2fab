#pragma once
// The downloader's own commands: describing a link, and the settings
// screen's cookie commands, which answer the settings object
// ({"cookies_from_browser", "cookies_file"}). Each answers one sentence
// when it fails.
#include "download/runner.hpp"
#include "download/settings.hpp"
#include "json/arguments.hpp"

namespace download {

// A link command's failure: its sentence and its kind (failure_kinds.hpp).
struct LinkFailure {
  std::string sentence;
  std::string_view kind;
};

// `inspect_link`: the link check, then the listing's fields.
std::expected<json::Value, LinkFailure> inspect_link(const Runner& runner, const std::string& url);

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
