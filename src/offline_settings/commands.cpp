#include "offline_settings/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "offline_settings/project_move.hpp"
#include "offline_settings/settings.hpp"
#include "offline_settings/write_check.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;

// The folders a save makes, removed again (when still empty) unless the save
// goes through, so a refused save leaves none behind.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    std::error_code ec;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
  }

  // Creates the folder with any missing parents, noting each one made.
  std::expected<void, std::string> make(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    ec = util::make_private_folders(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      std::error_code there;
      if (fs::is_directory(fs::symlink_status(*it, there))) made_.push_back(*it);
    }
    if (ec) return std::unexpected(util::os_error_text(ec));
    return {};
  }

  // The save went through: the folders stay.
  void keep() { made_.clear(); }

 private:
  std::vector<fs::path> made_;
};

// What can be told of a folder before anything is made: it is absolute, holds
// no NUL byte (the system would make the part before it), and the nearest
// existing item on its way is a folder.
std::expected<void, std::string> folder_can_be_made(const fs::path& folder) {
  const std::string& text = folder.native();
  if (text.empty() || text.front() != '/') return std::unexpected(std::string(kAbsoluteFolders));
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string(util::kNulInPath));
  for (fs::path p = folder;; p = p.parent_path()) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (!ec) {
      if (!fs::is_directory(st)) return std::unexpected(util::os_error_text(ENOTDIR));
      return {};
    }
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return {};
    if (p == p.parent_path()) return {};
  }
}

std::expected<void, std::string> usable_folder(const fs::path& folder, MadeFolders& made) {
  if (auto ok = made.make(folder); !ok) return ok;
  return check_writable(folder);
}

// A project's record must not land on a different record in the new root.
// Only looked at: the move at the next start makes the project's folder.
std::expected<void, std::string> destination_free(const fs::path& current, const fs::path& destination) {
  if (same_folder(current, destination) && current.filename() == destination.filename()) return {};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(destination, ec))) return {};
  auto there = util::read_file(destination);
  if (!there) return std::unexpected(util::os_error_text(there.error()));
  auto here = util::read_file(current);
  if (!here) return std::unexpected(util::os_error_text(here.error()));
  if (*there != *here) return std::unexpected(std::string(kDifferentRecord));
  return {};
}

}  // namespace

std::string too_many_threads(std::size_t online) {
  return fmt::format("This computer has {0} CPU thread{1}. Choose at most {0}.", online, online == 1 ? "" : "s");
}

json::Answer offline_settings(const fs::path& app_data) {
  auto settings = Settings::load_for_repair(app_data);
  if (!settings) return std::unexpected(settings.error());
  return json::to_value(*settings);
}

json::Answer offline_save_settings(Settings settings, const fs::path& app_data, const SaveContext& context) {

  auto pending = context.work_pending();
  if (!pending) return std::unexpected(pending.error());
  if (*pending) return std::unexpected(std::string(kQueuedWork));

  const auto& profile = settings.profile;
  if (profile != "eco" && profile != "custom" && profile != "balanced" && profile != "performance")
    return std::unexpected(std::string(kUnsupportedProfile));
  if (const auto online = online_threads(); settings.custom_threads > online)
    return std::unexpected(too_many_threads(online));

  if (settings.projects.is_absolute() && same_folder(settings.projects, app_data))
    return std::unexpected(std::string(kOwnDataFolder));
  const std::initializer_list<const fs::path*> folders = {&settings.workspace, &settings.projects, &settings.cache,
                                                          &settings.temp, &settings.exports};
  // Every folder is checked before any is made.
  for (const fs::path* folder : folders)
    if (auto ok = folder_can_be_made(*folder); !ok) return std::unexpected(ok.error());
  MadeFolders made;
  for (const fs::path* folder : folders)
    if (auto ok = usable_folder(*folder, made); !ok) return std::unexpected(ok.error());

  auto ids = context.project_ids();
  if (!ids) return std::unexpected(ids.error());
  for (const auto& id : *ids) {
    const fs::path destination = settings.projects / id.to_string() / "project.json";
    if (auto ok = destination_free(context.record_path(id), destination); !ok)
      return std::unexpected(ok.error());
  }

  // A damaged stored record must not block its own repair.
  auto stored = Settings::load_for_repair(app_data);
  if (!stored) return std::unexpected(stored.error());
  // Only a real change of the projects folder leaves a move for the next start.
  const fs::path in_use = stored->previous_projects.value_or(stored->projects);
  settings.previous_projects.reset();
  if (!same_folder(in_use, settings.projects)) settings.previous_projects = in_use;
  // Back to the folder in use while a cut-off move has taken projects from
  // it: the next start brings them back.
  else if (stored->previous_projects && read_journal(app_data))
    settings.previous_projects = stored->projects;

  if (auto ok = store(settings, app_data); !ok) return std::unexpected(ok.error());
  made.keep();
  return json::Value(nullptr);
}

}  // namespace offline_settings
