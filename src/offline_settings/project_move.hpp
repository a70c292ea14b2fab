#pragma once
// Moving project folders (record, backup and checkpoints) from one projects
// root into another.
#include <expected>
#include <filesystem>
#include <string>

namespace offline_settings {

// Moves every folder of `from` named by a project id into `to`, whole. A
// folder already present in `to` takes the entries it lacks; an entry
// present on both sides must be byte-identical (files) or is merged
// (folders), else the move stops with the destination sentence. The first
// failure ends the move; folders moved before it stay moved.
std::expected<void, std::string> move_projects(const std::filesystem::path& from, const std::filesystem::path& to);

inline constexpr std::string_view kDifferentRecord =
    "The destination already contains a different project record. Choose an empty directory.";

}  // namespace offline_settings
