#pragma once
// A command called as the page calls it: the command table reads and checks
// its arguments, then its body runs here, whatever the row's way of running.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "commands/table.hpp"
#include "testing/engine_paths.hpp"

namespace testing_support {

inline json::Answer call_command(AppState& app, std::string_view name, const json::Value& args) {
  const auto* row = commands::find_command(name);
  if (!row || !row->read) return std::unexpected("no command " + std::string(name));
  auto bound = row->read(args, nullptr);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return (*bound)(app);
}

// An application state with everything under `data`, which is also its
// application data folder; no window, no events.
class AppHost {
 public:
  explicit AppHost(const std::filesystem::path& data) {
    const auto paths = engine_paths_under(data);
    auto library = library::Library::open(paths.library_dir);
    auto [sender, receiver] = work::wake_channel();
    app_ = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), nullptr, data,
                                      download::DownloadStore::create(data), "deno",
                                      download::Downloader::create("yt-dlp", data));
  }

  json::Answer call(std::string_view name, const json::Value& args) { return call_command(*app_, name, args); }
  AppState& app() { return *app_; }

 private:
  std::unique_ptr<AppState> app_;
};

}  // namespace testing_support
