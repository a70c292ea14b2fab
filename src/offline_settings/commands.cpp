#include "offline_settings/commands.hpp"

#include <unistd.h>

#include "offline_settings/project_move.hpp"
#include "offline_settings/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> usable_folder(const fs::path& folder) {
  const std::string text = folder.string();
  if (text.empty() || text.front() != '/') return std::unexpected(std::string(kAbsoluteFolders));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  const fs::path probe = folder / (".tolvo-write-check-" + util::Uuid::random_v4().to_string());
  auto written = util::write_atomically(probe, "", fs::path(probe.string() + ".partial"));
  if (!written) return std::unexpected(util::os_error_text(written.error()));
  fs::remove(probe, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  return {};
}

// A project's record must not land on a different record in the new root.
std::expected<void, std::string> destination_free(const fs::path& current, const fs::path& destination) {
  if (same_folder(current, destination) && current.filename() == destination.filename()) return {};
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  if (!fs::exists(fs::symlink_status(destination, ec))) return {};
  auto there = util::read_file(destination);
  if (!there) return std::unexpected(util::os_error_text(there.error()));
  auto here = util::read_file(current);
  if (!here) return std::unexpected(util::os_error_text(here.error()));
  if (*there != *here) return std::unexpected(std::string(kDifferentRecord));
  return {};
}

}  // namespace

commands::Answer offline_settings(const fs::path& app_data) {
  auto settings = Settings::load_for_repair(app_data);
  if (!settings) return std::unexpected(settings.error());
  return json::to_value(*settings);
}

commands::Answer offline_save_settings(const json::Value& args, const fs::path& app_data,
                                       const SaveContext& context) {
  auto settings = commands::arg<Settings>(args, "settings", "offline_save_settings");
  if (!settings) return std::unexpected(settings.error());

  auto pending = context.work_pending();
  if (!pending) return std::unexpected(pending.error());
  if (*pending) return std::unexpected(std::string(kQueuedWork));

  const auto& profile = settings->profile;
  if (profile != "eco" && profile != "custom" && profile != "balanced" && profile != "performance")
    return std::unexpected(std::string(kUnsupportedProfile));

  for (const fs::path* folder :
       {&settings->workspace, &settings->projects, &settings->cache, &settings->temp, &settings->exports})
    if (auto ok = usable_folder(*folder); !ok) return std::unexpected(ok.error());

  auto ids = context.project_ids();
  if (!ids) return std::unexpected(ids.error());
  for (const auto& id : *ids) {
    const fs::path destination = settings->projects / id.to_string() / "project.json";
    if (auto ok = destination_free(context.record_path(id), destination); !ok) return std::unexpected(ok.error());
  }

  // A damaged stored record must not block its own repair.
  auto stored = Settings::load_for_repair(app_data);
  if (!stored) return std::unexpected(stored.error());
  // Only a real change of the projects folder leaves a move for the next start.
  const fs::path in_use = stored->previous_projects.value_or(stored->projects);
  settings->previous_projects.reset();
  if (!same_folder(in_use, settings->projects)) settings->previous_projects = in_use;

  if (auto ok = store(*settings, app_data); !ok) return std::unexpected(ok.error());
  return json::Value(nullptr);
}

}  // namespace offline_settings
