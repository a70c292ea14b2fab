#pragma once
// The trouble-opening marker: "opening.lock" in the application data folder
// holds the id of the project whose clip the page began to open and has not
// reported opened, so that the next start can offer a careful way in.
#include <filesystem>

#include "json/answer.hpp"
#include "util/uuid.hpp"

namespace app_commands {

std::filesystem::path marker_path(const std::filesystem::path& app_data);

// `opening_project` {id}: replaces the marker with the id (36 lower-case
// hyphenated characters); file-system failures are ignored. Answers null.
json::Answer opening_project(const util::Uuid& id, const std::filesystem::path& app_data);
// `project_opened`: deletes the marker, if any. Answers null.
json::Answer project_opened(const std::filesystem::path& app_data);
// `trouble_opening`: the marked id, or null when there is no readable marker
// holding a UUID. Leaves the marker in place.
json::Answer trouble_opening(const std::filesystem::path& app_data);

}  // namespace app_commands
