#include "offline_updates/settings.hpp"

#include <cstdlib>

#include "offline_setup/status.hpp"

namespace offline_updates {

Settings built_in(std::filesystem::path install_dir, std::string main_program, std::string version) {
  Settings settings;
  settings.host = std::string(kBuiltInHost);
  // Test runs point the feed at a local address so that no run reaches the
  // network; releases are still checked against the built-in keys.
  if (const char* host = std::getenv("TOLVO_UPDATE_HOST"); host != nullptr && *host != '\0') settings.host = host;
  settings.ca_file = std::string(kDebianCaFile);
  settings.metadata_keys = std::string(kBuiltInKeys);
  settings.updater_key = std::string(kBuiltInUpdaterKey);
  settings.target = {"offline", "linux", std::string(offline_setup::architecture_name()), std::move(version)};
  settings.install_dir = std::move(install_dir);
  settings.main_program = std::move(main_program);
  return settings;
}

}  // namespace offline_updates
