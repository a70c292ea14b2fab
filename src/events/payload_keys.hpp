#pragma once
// The key that names the project in an event's payload: the job runner's
// events and the clip work's progress each have their own. The page names the
// same keys in frontend/src/lib/events.ts; a test keeps the two lists alike.
#include <string_view>

namespace events {

// "job:progress", "job:preview" and "job:download".
inline constexpr std::string_view kJobProject = "project_id";
// "render:progress", "export:progress" and "follow:progress".
inline constexpr std::string_view kClipWorkProject = "project";

}  // namespace events
