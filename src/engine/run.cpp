/*
 * Builds the engine's command in one place and runs it in three ways: handed back as a running
 * child, collected to its end, or followed line by line. A launch that fails comes back as an
 * EngineError, while a run that started and then failed comes back as a RunOutcome with its reason
 * as text. The followed runs gather standard output as the answer and use standard error for the
 * failure reason or for events.
 */
#include "engine/run.hpp"

#include "engine/follow.hpp"
#include "engine/protocol.hpp"
#include "events/payload_keys.hpp"
#include "platform/tools.hpp"
#include "logging/log.hpp"
#include "util/failure.hpp"
#include "util/text.hpp"

namespace engine {

namespace {

using Kind = platform::ChildEvent::Kind;

std::expected<platform::Command, EngineError> engine_command(const EnginePaths& paths, std::vector<std::string> arguments,
                                                             const Launch& launch) {
  auto program = platform::shipped_program(protocol::kProgram);
  if (!program) return std::unexpected(EngineError::start(program.error()));
  platform::Command command;
  command.program = std::move(*program);
  command.arguments = std::move(arguments);
  command.environment = paths.environment();
  // Applied after the engine paths' environment, so a launch's value replaces one of the same
  // name.
  for (const auto& [name, value] : launch.environment) command.environment[name] = value;
  command.time_limit = launch.time_limit;
  command.with_stdin = launch.with_stdin;
  return command;
}

// Output lines come without their line feeds: answer lines are joined again.
void append_line(std::string& answer, bool& first, const std::string& line) {
  // A flag and not a test for an empty answer: if the first line is empty and the second is "a",
  // the answer must be "\na". The last line gets no line feed.
  if (!first) answer += '\n';
  answer += line;
  first = false;
}

// The reason of a collected run: standard error, whole and untrimmed, when it
// holds anything but white space; else the silent-stop sentence.
std::string failure_said(std::string_view stderr_bytes, std::optional<int> code) {
  // Settled before standard error is looked at, so a run stopped midway gets the same sentence
  // whatever it had printed.
  if (stopped_midway(code)) return std::string(kProcessingStopped);
  std::string text = util::to_valid_utf8(stderr_bytes);
  if (util::is_blank(text)) return stopped_silently(code);
  // The system's words behind a failure are the log's; the reason is the application's sentence for them.
  if (const auto kind = util::failure_in(text)) {
    logging::warn("tolvo::engine", "the engine failed in the system's words", {{"error", text}});
    return util::failure_sentence(*kind);
  }
  return text;
}

}  // namespace

std::expected<platform::Child, EngineError> start(const EnginePaths& paths, std::vector<std::string> arguments,
                                                  const Launch& launch) {
  auto command = engine_command(paths, std::move(arguments), launch);
  if (!command) return std::unexpected(command.error());
  auto child = platform::spawn(*command);
  if (!child) return std::unexpected(EngineError::start(child.error()));
  return std::move(*child);
}

std::expected<platform::Output, EngineError> run_to_end(const EnginePaths& paths, std::vector<std::string> arguments,
                                                        const Launch& launch) {
  auto command = engine_command(paths, std::move(arguments), launch);
  if (!command) return std::unexpected(command.error());
  auto out = platform::run_to_end(*command);
  if (!out) return std::unexpected(EngineError::start(out.error()));
  return std::move(*out);
}

Started run(const EnginePaths& paths, const std::vector<std::string>& arguments,
            const std::optional<std::string>& input) {
  // Without input nothing has to be written while the child runs, so its output is simply
  // collected.
  if (!input) {
    auto out = run_to_end(paths, arguments);
    if (!out) return std::unexpected(out.error());
    const auto code = out->status.code;
    // An absent code doesn't equal 0, so a run that ended without one goes on to the failure
    // reason.
    if (code == 0) return RunOutcome{code, util::to_valid_utf8(out->stdout_bytes)};
    return RunOutcome{code, failure_said(out->stderr_bytes, code)};
  }

  auto child = start(paths, arguments, Launch{.with_stdin = true});
  if (!child) return std::unexpected(child.error());
  // The child is already running, but input that can't be written is reported like a failed start,
  // with no RunOutcome.
  if (auto written = child->write_stdin(*input); !written) return std::unexpected(EngineError::start(written.error()));
  // The engine reads its input to the end once standard input closes.
  child->close_stdin();

  FailureLog failures;
  std::string answer;
  bool first = true;
  const auto code = follow_child(*child, failures, [&](const platform::ChildEvent& line) {
    if (line.kind == Kind::stderr_line)
      failures.push(line.text);
    else
      append_line(answer, first, line.text);
  });
  if (code == 0) return RunOutcome{code, std::move(answer)};
  if (stopped_midway(code)) return RunOutcome{code, std::string(kProcessingStopped)};
  return RunOutcome{code, std::move(failures).into_reason(code)};
}

Started run_following_held(const EnginePaths& paths, std::vector<std::string> arguments, const Holder& holder,
                           const OnEvent& on_event) {
  arguments.emplace_back(protocol::kLogJson);
  auto child = start(paths, std::move(arguments));
  if (!child) return std::unexpected(child.error());
  // Called before any output is followed, so the holder has the handle by the time the first event
  // arrives.
  holder(child->handle());

  LogFollower follower;
  FailureLog facility;  // the process facility's own reports
  std::string answer;
  bool first = true;
  const auto code = follow_child(*child, facility, [&](const platform::ChildEvent& line) {
    // Standard output is kept apart from the log: it makes up the answer and raises no events.
    if (line.kind == Kind::stdout_line) return append_line(answer, first, line.text);
    // A last line without its line feed waits in the follower: it is only
    // considered for the failure reason.
    for (const auto& event : follower.feed(line.unfinished ? line.text : line.text + "\n")) on_event(event);
  });
  if (code == 0) return RunOutcome{code, std::move(answer)};
  if (stopped_midway(code)) return RunOutcome{code, std::string(kProcessingStopped)};
  // Fed only after a failure and after the engine's own log, so these reports can take part in the
  // reason. The events they yield are dropped and never reach on_event.
  for (const auto& kept : facility.lines()) follower.feed(kept + "\n");
  return RunOutcome{code, std::move(follower).into_reason(code)};
}

Started run_following(const EnginePaths& paths, std::vector<std::string> arguments, const OnEvent& on_event) {
  // The holder does nothing, so the caller gets no handle to the child.
  return run_following_held(paths, std::move(arguments), [](const platform::ChildHandle&) {}, on_event);
}

json::Value progress_payload(const util::Uuid& project, std::optional<std::uint64_t> rank, double fraction) {
  json::Value payload = json::Value::object();
  payload[events::kClipWorkProject] = project.to_string();
  if (rank) payload["rank"] = *rank;
  // JSON has no way to write infinity or NaN, so such a fraction is sent as null and the key is
  // still present.
  payload["fraction"] = std::isfinite(fraction) ? json::Value(fraction) : json::Value(nullptr);
  return payload;
}

}  // namespace engine
