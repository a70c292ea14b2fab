#pragma once
// The settings screen's commands: show the processing settings and store a
// changed record (which takes effect for folders at the next start).
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "offline_settings/settings.hpp"
#include "util/uuid.hpp"

namespace offline_settings {

// What a save needs of the running application.
struct SaveContext {
  // Whether a project runs or waits; an error is answered as it stands
  // (for example "poisoned lock: another task failed inside").
  std::function<std::expected<bool, std::string>()> work_pending;
  // The ids of the projects of the library in use (the library's list).
  std::function<std::expected<std::vector<util::Uuid>, std::string>()> project_ids;
  // The record path of a project of the library in use.
  std::function<std::filesystem::path(const util::Uuid&)> record_path;
};

inline constexpr std::string_view kQueuedWork = "Finish or cancel queued work before changing directories.";
inline constexpr std::string_view kUnsupportedProfile = "Choose a supported performance profile.";
inline constexpr std::string_view kAbsoluteFolders = "Choose absolute directory paths.";
// The application's own data folder holds its store, models and settings beside the projects.
inline constexpr std::string_view kOwnDataFolder =
    "That is TolvoClip's own data folder. Choose another folder for your projects.";

// "This computer has {n} CPU threads. Choose at most {n}."
std::string too_many_threads(std::size_t online);

// `offline_settings`: the stored record (unreadable keys shown as their
// defaults, so the screen can repair them), or the defaults.
json::Answer offline_settings(const std::filesystem::path& app_data);

// `offline_save_settings`.
json::Answer offline_save_settings(Settings settings, const std::filesystem::path& app_data, const SaveContext& context);

}  // namespace offline_settings
