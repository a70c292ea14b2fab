#include "app/config.hpp"

namespace app {

Config built_in_config() {
  Config config;
  config.product_name = "TolvoClip Offline";
  config.version = "1.0.4";
  config.identifier = "com.tolvoclip.desktop.offline";
  config.windows.push_back(WindowConfig{
      .label = std::string(kMainWindow),
      .title = config.product_name,
      .width = 1240,
      .height = 860,
      .min_width = 900,
      .min_height = 640,
      .create_at_start = false,
      .page = "index.html",
  });
  return config;
}

}  // namespace app
