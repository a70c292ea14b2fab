#pragma once
// Partial files of the application's own records that an earlier run left
// behind when it was killed in the middle of a write. Setup removes them
// before anything writes again.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// Removes, in the application data folder, the partial files of the download
// settings, the kept cookies, the session and the corrections (also the
// uniquely named ones "vocabulary.json.<hex>.partial" of earlier versions),
// and in each of `project_folders` under `projects` (those a cut-off run may
// have left one in) "project.json.partial" and the checkpoints'
// "checkpoints/<ms>.json.partial" last written before `started`.
// Answers how many were removed; one that cannot be removed is skipped.
std::size_t remove_stray_partials(const std::filesystem::path& app_data, const std::filesystem::path& projects,
                                  const std::vector<std::string>& project_folders,
                                  std::filesystem::file_time_type started);

// Removes the brand-kit copies in the local store that no kit names.
std::size_t remove_unnamed_copies(const std::filesystem::path& app_data);

// Removes what a stopped engine left in each job folder under `jobs` and in
// the folders inside it: files named "<name>.partial" and the drawings'
// "<name>[.<token>].partial.<extension>"; and, in the "clips" and "exports"
// folders of a job folder named by its id, the caption scripts of drawings, "<name>.<token>.ass",
// "<name>.<token>.text.ass" and "<name>.<token>.srt", last written before
// `started` (a drawing removes its own when it ends); and, in each of those
// folders, the lock files ".<file>.lock" no drawing holds and the stretches
// folders ".<file>.<token>.parts" written before `started` of a file whose
// lock no drawing holds.
std::size_t remove_partial_renders(const std::filesystem::path& jobs, std::filesystem::file_time_type started);

}  // namespace app
