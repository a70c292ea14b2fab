/*
 * Carries out the update commands on top of the check, the download and the installer.
 * offline_update() checks first and passes an offered release to install() on request, while
 * restart_after_update() keeps the work gate closed for good. The gate and idle() work as a pair:
 * a held guard keeps new work out, and idle() finds what is already recorded as running.
 */
#include "offline_updates/commands.hpp"

#include "logging/log.hpp"
#include "offline_updates/check.hpp"
#include "offline_updates/install.hpp"
#include "offline_updates/release.hpp"

namespace offline_updates {

namespace {

constexpr std::string_view kTarget = "tolvo::updates";

json::Answer install(const Context& c, const Settings& settings, const Checked& checked) {
  // 1, 2. No work may hold the gate right now; letting go wakes the pump.
  {
    auto probe = c.work.update();
    if (!probe) return std::unexpected(probe.error());
    probe->wake_when_finished(c.wake);
  }
  // 3.
  if (auto ok = idle(c); !ok) return std::unexpected(ok.error());

  // 4. The gate is free meanwhile: work may start.
  auto downloaded = download_release(settings, checked.release);
  if (!downloaded) return std::unexpected(downloaded.error());

  // 5.
  const auto& claimed = json::member(checked.claims, "sha256");
  // The digests are compared as text, so a missing claim or one in upper case counts as a
  // mismatch.
  if (!claimed.is_string() || claimed.get_ref<const std::string&>() != downloaded->sha256)
    return std::unexpected(std::string(kDigestMismatch));

  // 6-8. Installed with the gate closed.
  std::expected<void, std::string> installed;
  {
    // Work may have started during the download, so both tests are repeated. This guard lives
    // until install_package() has returned.
    auto guard = c.work.update();
    if (!guard) return std::unexpected(guard.error());
    guard->wake_when_finished(c.wake);
    if (auto ok = idle(c); !ok) return std::unexpected(ok.error());
    installed = install_package(settings, downloaded->file.path());
  }
  // Sent after the guard is gone, whether or not the installation succeeded.
  c.wake.send();

  // 9.
  if (!installed) {
    logging::warn(kTarget, "the update could not be installed", {{"reason", installed.error()}});
    return std::unexpected(installed.error());
  }
  return offered(checked.release.version, checked.claims, true);
}

}  // namespace

std::expected<void, std::string> idle(const Context& c) {
  {
    // The two locks are taken one after the other, not nested, so idle() imposes no lock order.
    std::lock_guard lock(c.running.mutex);
    if (c.running.value) return std::unexpected(std::string(kBusy));
  }
  std::lock_guard lock(c.jobs.mutex);
  if (!c.jobs.value.empty()) return std::unexpected(std::string(kBusy));
  return {};
}

json::Answer offline_update(const Context& c, bool install_it) {
  if (!c.settings) return std::unexpected(std::string("the updater is not set up"));
  const Settings& settings = *c.settings;
  auto checked = check(settings);
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return json::Value{{"available", false}};
  if (!install_it) return offered((*checked)->release.version, (*checked)->claims, false);
  return install(c, settings, **checked);
}

json::Answer restart_after_update(const Context& c) {
  auto guard = c.work.update();
  if (!guard) return std::unexpected(std::string(kBusyRestart));
  if (!idle(c)) return std::unexpected(std::string(kBusyRestart));
  if (!c.restart) return std::unexpected(std::string("the application cannot restart itself here"));
  // Held until the process ends: nothing may start while it goes.
  static std::optional<work::WorkGuard> kept;
  // Must come before restart(): the local guard would end with this call.
  kept.emplace(std::move(*guard));
  c.restart();
  return nullptr;
}

}  // namespace offline_updates
