#pragma once
// The commands that start from a link to an online video, beside the file
// road's create_project: making a queued project from a link and fetching a
// linked video into a project's media. Each runs as a task and answers a
// value or one sentence.
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "download/runner.hpp"
#include "json/answer.hpp"
#include "library/options.hpp"
#include "util/uuid.hpp"

namespace jobs {

inline constexpr std::string_view kNoFileLeft = "The download finished but left no file.";

// The downloader runner of the application's settings and programs.
download::Runner link_runner(const AppState& app);

// `create_project_from_url`, its options already refused or accepted by the
// command table: the link, then the model files, as create_project checks
// its file and then the model files, before the link is listed (which
// measures a directly linked file). The queued project's record.
json::Answer create_project_from_url(AppState& app, const std::string& url, const std::string& name,
                                     library::JobOptions options);
// `import_media_url`: the media item added to the project.
json::Answer import_media_url(AppState& app, const util::Uuid& id, const std::string& url);

}  // namespace jobs
