// Until the window exists, the program says what it can do.
#include <cstdio>

#include "capabilities/capabilities.hpp"
#include "log/log.hpp"

int main() {
  logging::init();
  logging::info("tolvo::app", "starting", {{"version", "0.1.0"}});
  auto caps = json::to_compact(capabilities::desktop_capabilities());
  std::printf("TolvoClip (offline edition)\ncapabilities: %s\n", caps ? caps->c_str() : "?");
  std::printf("The window is not built yet; run scripts/test to exercise the library and engine.\n");
  return 0;
}
