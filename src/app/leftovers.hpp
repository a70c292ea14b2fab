#pragma once
// Partial files of the application's own records that an earlier run left
// behind when it was killed in the middle of a write. Setup removes them
// before anything writes again.
#include <cstddef>
#include <filesystem>

namespace app {

// Removes, in the application data folder, the partial files of the download
// settings, the kept cookies, the session and the corrections (also the
// uniquely named ones "vocabulary.json.<hex>.partial" of earlier versions),
// and "project.json.partial" in every project folder under `projects`.
// Answers how many were removed; one that cannot be removed is skipped.
std::size_t remove_stray_partials(const std::filesystem::path& app_data, const std::filesystem::path& projects);

}  // namespace app
