/*
 * Holds what both hosts share and runs the start: start grants the configured asset scope, then
 * hands this host to setup. manage stores the application state under the mutex and attaches its
 * dispatcher to the bridge, and exit passes that stored state to the exit hook.
 */
#include "app/host.hpp"

#include <cstdlib>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "platform/tools.hpp"

namespace app {

std::expected<std::filesystem::path, std::string> default_app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty value is not absolute either, so it falls through to HOME: with /home/u and
  // identifier x the result is /home/u/.local/share/x.
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected(std::string("the home folder is unknown: HOME is not set"));
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / identifier;
}

BasicHost::BasicHost(Config config, std::optional<std::filesystem::path> app_data, DeliverEvent deliver_event)
    : config_(std::move(config)),
      app_data_(std::move(app_data)),
      sink_(std::make_shared<ForwardingSink>(std::move(deliver_event))) {}

std::expected<std::filesystem::path, std::string> BasicHost::app_data_dir() {
  if (app_data_) return *app_data_;
  return default_app_data_dir(config_.identifier);
}

std::expected<std::filesystem::path, std::string> BasicHost::resource_dir() {
  auto dir = platform::executable_dir();
  if (!dir) return std::unexpected(std::string("the folder of the running program is unknown"));
  return *dir;
}

std::expected<void, std::string> BasicHost::allow_asset_folder(const std::filesystem::path& folder) {
  scope_->allow_directory(folder, true);
  return {};
}

void BasicHost::manage(std::shared_ptr<AppState> state) {
  {
    // The lock covers only the pointer; it is released before attach, so code run there can call
    // state() without deadlocking.
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  bridge_.attach(dispatcher_for(std::move(state)));
}

std::shared_ptr<AppState> BasicHost::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::expected<void, std::string> BasicHost::start() {
  // Setup stops on an unknown folder with its own text.
  if (auto data = app_data_dir()) grant_asset_scope(config_, *data, *scope_);
  return setup(*this, config_);
}

void BasicHost::exit() {
  // This copy keeps the state alive while the hook uses the raw pointer, which is null if manage
  // never ran.
  auto s = state();
  exit_hook(s.get());
}

}  // namespace app
