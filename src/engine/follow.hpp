#pragma once
// The one loop that watches an engine (or downloader) child to its end: each
// output line goes to the caller, the process facility's own error reports to
// the failure log.
#include <functional>
#include <optional>

#include "engine/engine_log.hpp"
#include "platform/process.hpp"

namespace engine {

using LineTaker = std::function<void(const platform::ChildEvent& line)>;

// Answers the exit code: none after a signal, or when the events stop
// without an end report.
std::optional<int> follow_child(platform::Child& child, FailureLog& failures, const LineTaker& take);

}  // namespace engine
