#pragma once
// The application's built-in configuration: its identity and its windows.
// Nothing of it is read at run time.
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct WindowConfig {
  std::string label;
  std::string title;
  double width = 0;  // inner size, logical pixels
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool create_at_start = false;  // setup creates it, not the host
  std::string page;              // the embedded page it shows
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the application data folder
  std::vector<WindowConfig> windows;
};

// The main window's label.
inline constexpr std::string_view kMainWindow = "main";

// The configuration this build carries.
Config built_in_config();

}  // namespace app
