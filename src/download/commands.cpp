#include "download/commands.hpp"

#include "util/os_error.hpp"

namespace download {
namespace {

commands::Answer answer(const std::expected<DownloadSettings, std::string>& settings) {
  if (!settings) return std::unexpected(settings.error());
  auto value = json::to_value(*settings);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

std::string unreadable(std::string_view, commands::PathFault fault) {
  return std::string("That file could not be read: ") +
         (fault == commands::PathFault::nul ? std::string(util::kNulInPath) : "the path is not absolute");
}

}  // namespace

commands::Answer download_settings(const DownloadStore& store) { return answer(store.load()); }

commands::Answer set_cookie_browser(const DownloadStore& store, const json::Value& args) {
  auto browser = commands::optional_arg<std::string>(args, "browser", "set_cookie_browser");
  if (!browser) return std::unexpected(browser.error());
  return answer(store.choose_browser(*browser));
}

commands::Answer set_cookies_file(const DownloadStore& store, const json::Value& args) {
  auto path = commands::path_arg(args, "path", "set_cookies_file", &unreadable);
  if (!path) return std::unexpected(path.error());
  return answer(store.import_cookies(*path));
}

}  // namespace download
