#pragma once
// The update commands: the check, with installation on request, and the
// restart into the installed version, each only while no work runs.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/value.hpp"
#include "offline_updates/settings.hpp"
#include "platform/process.hpp"
#include "util/guarded.hpp"
#include "util/uuid.hpp"
#include "work/wake.hpp"
#include "work/work_state.hpp"

namespace offline_updates {

// What the update commands reach of the application: the work gate and the
// pump it wakes, the project being processed and the job processes alive
// (an update waits for both), the updater's settings (null when it is not
// set up) and how the host restarts the application.
struct Context {
  const work::WorkState& work;
  const work::WakeSender& wake;
  const util::Guarded<std::optional<util::Uuid>>& running;
  const util::Guarded<std::map<util::Uuid, platform::ChildHandle>>& jobs;
  const Settings* settings;
  const std::function<void()>& restart;
};

inline constexpr std::string_view kBusy = "Finish or cancel active work before installing an update.";
inline constexpr std::string_view kBusyRestart = "Finish or cancel active work before restarting TolvoClip.";

// Nothing runs: no project is being processed and no job process lives.
// Projects that only wait in the queue do not count.
std::expected<void, std::string> idle(const Context& c);

// `install_it`: false only checks; true also installs an offered update.
json::Answer offline_update(const Context& c, bool install_it);

// Restarts the application when nothing runs; answers null. The update guard
// it takes is kept until the process ends.
json::Answer restart_after_update(const Context& c);

}  // namespace offline_updates
