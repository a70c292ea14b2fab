#pragma once
// The one-time preparation when the host's event loop is ready: the main
// window, the application data folder laid out, the external programs found,
// the processing settings applied, the library opened, interrupted jobs
// settled, the application state built and registered, waiting projects put
// back on the queue and the job pump started.
#include <expected>
#include <filesystem>
#include <string>

#include "app/config.hpp"
#include "app/host.hpp"

namespace app {

inline constexpr std::string_view kNoMainWindow = "the configuration names no main window";

// The engine presets folder: "presets" in the resource folder when it is a
// folder, else the development tree's copy (the path need not exist).
std::filesystem::path presets_dir(const std::expected<std::filesystem::path, std::string>& resources);

// Runs every step in order; the first failure's text ends it (nothing done
// before is undone).
std::expected<void, std::string> setup(Host& host, const Config& config);

}  // namespace app
