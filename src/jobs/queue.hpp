#pragma once
// The job queue as the page sees and steers it, and the start-up step that
// settles jobs an exit cut off.
#include <vector>

#include "app/app_state.hpp"
#include "json/answer.hpp"

namespace jobs {

inline constexpr std::string_view kTakenOffQueue =
    "Taken off the queue before it started. Running it again puts it back.";
inline constexpr std::string_view kInterrupted =
    "Interrupted when the app closed. Running it again resumes from the last finished stage.";
inline constexpr std::string_view kNotRunning = "That job is not running.";

// {"running": id or null, "waiting": [ids]}.
json::Value queue_view(const AppState& app);

// Cancels projects left in a running stage and answers the queued ones,
// oldest first.
std::vector<util::Uuid> sweep_interrupted(const library::Library& library);

json::Answer job_queue(AppState& app);
json::Answer queued_projects(AppState& app);
json::Answer reorder_queue(AppState& app, const std::vector<util::Uuid>& ids);
json::Answer cancel_job(AppState& app, const util::Uuid& id);
json::Answer set_safe_mode(AppState& app, bool on);
json::Answer safe_mode(AppState& app);

}  // namespace jobs
