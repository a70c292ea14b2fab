#pragma once
// The update commands: the check, with installation on request, and the
// restart into the installed version, each only while no work runs.
#include <expected>
#include <string>
#include <string_view>

#include "json/arguments.hpp"
#include "json/value.hpp"

struct AppState;

namespace offline_updates {

inline constexpr std::string_view kBusy = "Finish or cancel active work before installing an update.";
inline constexpr std::string_view kBusyRestart = "Finish or cancel active work before restarting TolvoClip.";

// Nothing runs: no project is being processed and no job process lives.
// Projects that only wait in the queue do not count.
std::expected<void, std::string> idle(const AppState& app);

// `install`: false only checks; true also installs an offered update.
json::Answer offline_update(AppState& app, const json::Value& args);

// Restarts the application when nothing runs; answers null. The update guard
// it takes is kept until the process ends.
json::Answer restart_after_update(AppState& app);

}  // namespace offline_updates
