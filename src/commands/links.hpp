#pragma once
// The commands that start from a link to an online video: describing it,
// making a queued project from it, and fetching it into a project's media.
// Each runs as a task and answers a value or one sentence.
#include "json/arguments.hpp"

struct AppState;

namespace commands {

inline constexpr std::string_view kNoFileLeft = "The download finished but left no file.";

// `inspect_link` with `url`: the listing's fields.
json::Answer inspect_link(AppState& app, const json::Value& args);
// `create_project_from_url` with `url`, `name` and optional `options`: the
// queued project's record.
json::Answer create_project_from_url(AppState& app, const json::Value& args);
// `import_media_url` with `id` and `url`: the media item added to the project.
json::Answer import_media_url(AppState& app, const json::Value& args);

}  // namespace commands
