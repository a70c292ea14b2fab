#pragma once
// The commands that create, run again and delete projects: they reach the
// job queue and the engine as well as the record store.
#include "app/app_state.hpp"
#include "json/answer.hpp"

namespace jobs {

inline constexpr std::string_view kAlreadyRunning = "That project is already running.";
inline constexpr std::string_view kStopBeforeDeleting = "Stop this project before deleting it.";

// The project's name: the trimmed name when anything is left, else the
// source's stem, else "Untitled".
std::string project_name(std::string_view name, const std::filesystem::path& source);

// The commands, with their arguments as the command table read and checked
// them (a path that can name a file, processing options the app can run).
json::Answer create_project(AppState& app, const std::string& name, const std::filesystem::path& source_path,
                            library::JobOptions options);
// Saves a new project, counts its brand kit's use and queues it: its record.
json::Answer queue_new_project(AppState& app, library::Project project);
json::Answer retry_project(AppState& app, const util::Uuid& id);
json::Answer delete_project(AppState& app, const util::Uuid& id);

}  // namespace jobs
