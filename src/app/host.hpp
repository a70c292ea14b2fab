#pragma once
// What setup needs of the host it runs in (the window host or the headless
// one), and the parts both hosts share: folders, the asset scope, the
// opener, the bridge, the event sink and the registered application state.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge.hpp"
#include "app/config.hpp"
#include "app/dialogs.hpp"
#include "asset/scope.hpp"
#include "events/event_sink.hpp"
#include "platform/opener.hpp"

struct AppState;

namespace app {

class Host {
 public:
  virtual ~Host() = default;
  // Builds the window with its web view from its configuration entry and
  // shows it; the framework's error text on failure.
  virtual std::expected<void, std::string> create_window(const WindowConfig& window) = 0;
  // The application updater (nothing to set up in this build).
  virtual std::expected<void, std::string> register_updater() = 0;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
  // The folder of the resources packaged with the application.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() = 0;
  // Lets the page load every file below `folder` through the "asset" scheme.
  virtual std::expected<void, std::string> allow_asset_folder(const std::filesystem::path& folder) = 0;
  // The files the page may load; shared with the commands that grant more.
  virtual std::shared_ptr<asset::Scope> asset_scope() = 0;
  // Shows files outside the window (file manager, default application).
  virtual std::shared_ptr<platform::Opener> opener() = 0;
  // Where the back end's events go (to every window).
  virtual std::shared_ptr<events::EventSink> event_sink() = 0;
  // Keeps the one application state for the rest of the process; commands
  // are handled from here on.
  virtual void manage(std::shared_ptr<AppState> state) = 0;
  // The native save dialog on the main window; null without a window.
  virtual std::shared_ptr<SaveDialog> save_dialog() { return nullptr; }
  // Quits, runs the exit hook and starts the program installed at the same
  // place again with the same arguments; null where the host cannot.
  virtual std::function<void()> restart_hook() { return nullptr; }
};

// ${XDG_DATA_HOME:-~/.local/share}/<identifier>; an XDG_DATA_HOME that is not
// an absolute path is ignored.
std::expected<std::filesystem::path, std::string> default_app_data_dir(std::string_view identifier);

// Everything but the window: both hosts build on it.
class BasicHost : public Host {
 public:
  using DeliverEvent = std::function<void(std::string_view name, const json::Value& payload)>;

  // `app_data`: a fixed application data folder, else the default one.
  BasicHost(Config config, std::optional<std::filesystem::path> app_data, DeliverEvent deliver_event);

  std::expected<void, std::string> register_updater() override { return {}; }
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  std::expected<std::filesystem::path, std::string> resource_dir() override;
  std::expected<void, std::string> allow_asset_folder(const std::filesystem::path& folder) override;
  std::shared_ptr<asset::Scope> asset_scope() override { return scope_; }
  std::shared_ptr<platform::Opener> opener() override { return opener_; }
  std::shared_ptr<events::EventSink> event_sink() override { return sink_; }
  void manage(std::shared_ptr<AppState> state) override;

  const Config& config() const { return config_; }
  Bridge& bridge() { return bridge_; }
  // Null until setup has registered it.
  std::shared_ptr<AppState> state() const;
  // Grants the configuration's asset scope, then runs setup with this host
  // and the configuration.
  std::expected<void, std::string> start();
  // The exit hook: stops every child the application started.
  void exit();

 private:
  Config config_;
  std::optional<std::filesystem::path> app_data_;
  std::shared_ptr<events::EventSink> sink_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<asset::Scope> scope_ = std::make_shared<asset::Scope>();
  std::shared_ptr<platform::Opener> opener_ = std::make_shared<platform::DesktopOpener>();
  Bridge bridge_;
};

}  // namespace app
