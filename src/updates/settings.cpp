/*
 * Builds the default Settings from the program's constants, its version and architecture, and the
 * install folder and main program the caller names.
 */
#include "updates/settings.hpp"

#include "app/config.hpp"
#include "offline_setup/status.hpp"

namespace offline_updates {

Settings built_in(std::filesystem::path install_dir, std::string main_program) {
  // Fields not assigned below, such as exchange, keep the defaults that Settings gives them.
  Settings settings;
  settings.host = std::string(kBuiltInHost);
  settings.ca_file = std::string(kDebianCaFile);
  settings.metadata_keys = std::string(kBuiltInKeys);
  settings.updater_key = std::string(kBuiltInUpdaterKey);
  settings.target = {"offline", "linux", std::string(offline_setup::architecture_name()), std::string(app::kVersion)};
  settings.install_dir = std::move(install_dir);
  settings.main_program = std::move(main_program);
  return settings;
}

}  // namespace offline_updates
