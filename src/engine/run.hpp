#pragma once
// Engine runs for clip work: the plain run (edit, prepare), which may feed
// the engine one text on standard input, and the followed run (render,
// export, track), which turns the engine's JSON log into events while it
// works. Both end in a `RunOutcome`, which `read_answer` turns into the
// caller's answer record by one rule.
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_log.hpp"
#include "engine/invocation.hpp"
#include "json/record.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace editing {

// How a run that started ended: the exit code (none after a signal, or when
// the events stopped without an end report) and the engine's whole standard
// output when the code is 0, else the failure reason.
struct RunOutcome {
  std::optional<int> code;
  std::string text;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

using Started = std::expected<RunOutcome, engine::EngineError>;

// The reason of a collected run: standard error, whole and untrimmed, when it
// holds anything but white space; else the silent-stop sentence.
std::string failure_said(std::string_view stderr_bytes, std::optional<int> code);

// Starts the shipped engine with the engine paths' environment (no
// temporary-folder variables) and waits for its end; with `input`, writes it
// to standard input and closes it.
Started run(const engine::EnginePaths& paths, const std::vector<std::string>& arguments,
            const std::optional<std::string>& input);

using Holder = std::function<void(const platform::ChildHandle& child)>;
using OnEvent = std::function<void(const engine::EngineEvent& event)>;

// Appends "--log-json", hands the started child to `holder` and calls
// `on_event` for each event in the log, in order, as its line completes.
Started run_following_held(const engine::EnginePaths& paths, std::vector<std::string> arguments, const Holder& holder,
                           const OnEvent& on_event);
// The same, the child kept inside the run.
Started run_following(const engine::EnginePaths& paths, std::vector<std::string> arguments, const OnEvent& on_event);

// Reading the answer: a start failure as it is; another code than 0 as the
// engine's reason; no answer at all as the engine stopped; else exactly one JSON value of the record's shape (white
// space around it allowed, unknown keys ignored), or "the engine answered
// oddly: {error}".
template <class T>
std::expected<T, engine::EngineError> read_answer(const Started& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->code != 0) return std::unexpected(engine::EngineError::message(outcome->text));
  // Ended well but without its answer: it stopped before the last line.
  if (util::is_blank(outcome->text))
    return std::unexpected(engine::EngineError::message(std::string(engine::kProcessingStopped)));
  auto read = json::from_text<T>(outcome->text);
  if (!read) return std::unexpected(engine::EngineError::message("the engine answered oddly: " + read.error()));
  return std::move(*read);
}

// The payload of "render:progress" and its kin: project, rank (none for an
// export) and the fraction as reported (null when not finite).
json::Value progress_payload(const util::Uuid& project, std::optional<std::uint64_t> rank, double fraction);

}  // namespace editing
