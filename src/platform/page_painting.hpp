#pragma once
// How the web view paints where GL is drawn in software. Without a graphics
// device (a virtual machine, a remote or virtual display) Mesa draws GL on the
// processor, and the software driver Debian 12 ships races when two GL
// contexts of one process draw at once: the page's process dies on a wild
// pointer. WebKit then paints the page with Skia on the processor and keeps
// video frames out of GL, which leaves its compositor the one GL context.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Reads one environment variable; none when unset.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// Whether GL is drawn in software: Mesa is told so (LIBGL_ALWAYS_SOFTWARE,
// a software GALLIUM_DRIVER), or `devices` (/dev/dri) holds no render node.
bool gl_in_software(const EnvironmentReader& environment, const std::filesystem::path& devices);

// The environment entries the window sets before WebKit starts: none where GL
// has a device; a variable the user set is never replaced.
std::vector<std::pair<std::string, std::string>> page_painting_settings(const EnvironmentReader& environment,
                                                                        const std::filesystem::path& devices);

// The process's own environment.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace platform
