#pragma once
// Deleting the downloaded source video of a linked project that has finished:
// only the project's own folder among the fetched sources is removed.
#include <string_view>

#include "json/answer.hpp"
#include "util/uuid.hpp"

struct AppState;

namespace commands {

inline constexpr std::string_view kOwnFile = "That recording is your own file. TolvoClip will not delete it.";
inline constexpr std::string_view kStillRunning = "That project is still running.";
inline constexpr std::string_view kNotDownloaded = "That file is not one TolvoClip downloaded.";

// `remove_downloaded_source`: the saved project record.
json::Answer remove_downloaded_source(AppState& app, const util::Uuid& id);

}  // namespace commands
