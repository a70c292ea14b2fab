#pragma once
// Moving project folders (record, backup and checkpoints) from one projects
// root into another so that a kill at any moment loses nothing: across file
// systems each entry is copied under a staging name beside its place,
// flushed, renamed into place, and only then removed from the source. Run
// again over the same folders, a move picks up where it stopped.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace offline_settings {

// Moves the folders of `from` named by a project id (only those in `only`,
// when given) into `to`, whole. A folder already present in `to` takes the
// entries it lacks; an entry present on both sides must be byte-identical
// (files) or is merged (folders), and the source's copy then goes. A
// different file on both sides stops the move with the destination
// sentence. Staging copies a cut-off move left in `to` are removed first.
// Projects go in the order of their names; `stopped_at` learns the name of
// the one a failure stopped at.
std::expected<void, std::string> move_projects(const std::filesystem::path& from, const std::filesystem::path& to,
                                               const std::optional<std::vector<std::string>>& only = std::nullopt,
                                               std::string* stopped_at = nullptr);

// The project folders (names) directly under `root`.
std::vector<std::string> project_folders(const std::filesystem::path& root);

// What a move under way has written down before touching any project: the
// folders and the projects it takes, so a cut-off move can be resumed or
// turned back. Kept as "projects-move.json" in the application data folder.
struct MoveJournal {
  std::filesystem::path from;
  std::filesystem::path to;
  std::vector<std::string> projects;
};
std::filesystem::path journal_path(const std::filesystem::path& app_data);
std::optional<MoveJournal> read_journal(const std::filesystem::path& app_data);
std::expected<void, std::string> write_journal(const MoveJournal& journal, const std::filesystem::path& app_data);
void remove_journal(const std::filesystem::path& app_data);

inline constexpr std::string_view kDifferentRecord =
    "The destination already contains a different project record. Choose an empty directory.";

}  // namespace offline_settings
