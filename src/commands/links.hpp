#pragma once
// The commands that start from a link to an online video: describing it,
// making a queued project from it, and fetching it into a project's media.
// Each runs as a task and answers a value or one sentence.
#include <string>

#include "json/answer.hpp"
#include "library/options.hpp"
#include "util/uuid.hpp"

struct AppState;

namespace commands {

inline constexpr std::string_view kNoFileLeft = "The download finished but left no file.";

// `inspect_link`: the listing's fields.
json::Answer inspect_link(AppState& app, const std::string& url);
// `create_project_from_url`, its options already refused or accepted before
// the link is looked at: the queued project's record.
json::Answer create_project_from_url(AppState& app, const std::string& url, const std::string& name,
                                     library::JobOptions options);
// `import_media_url`: the media item added to the project.
json::Answer import_media_url(AppState& app, const util::Uuid& id, const std::string& url);

}  // namespace commands
