#pragma once
// Every launch of the engine program: the one place its command (the program
// shipped beside ours, the engine paths' environment) is made. `start` hands
// back the running child for a caller that follows it itself (a project's
// pipeline run); `run_to_end` collects its output (probe, prepare, doctor,
// models). For clip work, the plain run (edit), which may feed the engine one
// text on standard input, and the followed run (render, export, track), which
// turns the engine's JSON log into events while it works; both end in a
// `RunOutcome`, which `read_answer` turns into the caller's answer record by
// one rule.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_log.hpp"
#include "engine/invocation.hpp"
#include "json/record.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace engine {

// What one launch adds to the engine paths' environment, how long a collected
// run may take (past it the child is killed and the output says so), and
// whether the child's standard input stays open for the caller to write.
struct Launch {
  std::map<std::string, std::string> environment;
  std::optional<std::chrono::milliseconds> time_limit;
  bool with_stdin = false;
};

// Starts the shipped engine with `arguments`; the caller follows the child.
std::expected<platform::Child, EngineError> start(const EnginePaths& paths, std::vector<std::string> arguments,
                                                  const Launch& launch = {});

// Runs the shipped engine to its end, its output collected.
std::expected<platform::Output, EngineError> run_to_end(const EnginePaths& paths, std::vector<std::string> arguments,
                                                        const Launch& launch = {});

// How a run that started ended: the exit code (none after a signal, or when
// the events stopped without an end report) and the engine's whole standard
// output when the code is 0, else the failure reason.
struct RunOutcome {
  std::optional<int> code;
  std::string text;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

using Started = std::expected<RunOutcome, EngineError>;

// Starts the shipped engine with the engine paths' environment (no
// temporary-folder variables) and waits for its end; with `input`, writes it
// to standard input and closes it.
Started run(const EnginePaths& paths, const std::vector<std::string>& arguments,
            const std::optional<std::string>& input);

using Holder = std::function<void(const platform::ChildHandle& child)>;
using OnEvent = std::function<void(const EngineEvent& event)>;

// Appends "--log-json", hands the started child to `holder` and calls
// `on_event` for each event in the log, in order, as its line completes.
Started run_following_held(const EnginePaths& paths, std::vector<std::string> arguments, const Holder& holder,
                           const OnEvent& on_event);
// The same, the child kept inside the run.
Started run_following(const EnginePaths& paths, std::vector<std::string> arguments, const OnEvent& on_event);

// Reading the answer: a start failure as it is; another code than 0 as the
// engine's reason; no answer at all as the engine stopped; else exactly one JSON value of the record's shape (white
// space around it allowed, unknown keys ignored), or "the engine answered
// oddly: {error}".
template <class T>
std::expected<T, EngineError> read_answer(const Started& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->code != 0) return std::unexpected(EngineError::message(outcome->text));
  // Ended well but without its answer: it stopped before the last line.
  if (util::is_blank(outcome->text))
    return std::unexpected(EngineError::message(std::string(kProcessingStopped)));
  auto read = json::from_text<T>(outcome->text);
  if (!read) return std::unexpected(EngineError::message("the engine answered oddly: " + read.error()));
  return std::move(*read);
}

// The payload of "render:progress" and its kin: project, rank (none for an
// export) and the fraction as reported (null when not finite).
json::Value progress_payload(const util::Uuid& project, std::optional<std::uint64_t> rank, double fraction);

}  // namespace engine
