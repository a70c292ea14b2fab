/*
 * Puts short questions to the engine by running it to its end, and turns each outcome into either
 * a value or one sentence for the user. The functions in `models` give typed results, and those in
 * `engine` turn them into JSON answers. The self-check and the listing share one path: run, check
 * the exit status, then read standard output as JSON. A model fetch goes its own way, because it
 * holds the work gate while it runs and keeps the engine's words for the log.
 */
#include "engine/diagnostics.hpp"

#include <fmt/format.h>

#include "engine/engine_log.hpp"
#include "engine/protocol.hpp"
#include "engine/run.hpp"
#include "logging/log.hpp"
#include "util/shown.hpp"
#include "util/text.hpp"

namespace models {

namespace {

namespace p = engine::protocol;

// Standard output is read after a successful exit and not before, so half an answer from a failed
// run is not parsed. A failure to start, a refusal and an unreadable answer each give a sentence
// of their own.
template <class T>
std::expected<T, std::string> read_answer(const engine::EnginePaths& paths, std::vector<std::string> arguments) {
  auto out = engine::run_to_end(paths, std::move(arguments));
  if (!out) return std::unexpected(out.error().display());
  if (!out->status.success()) return std::unexpected(refused(out->stderr_bytes, out->status));
  auto answer = json::from_text<T>(out->stdout_bytes);
  if (!answer) return std::unexpected(fmt::format("the engine's answer could not be read: {}", answer.error()));
  return std::move(*answer);
}

}  // namespace

// Searches from the end, one line at a time, with `end` as the position just past the line being
// looked at. For "first\r\nsecond\r\n" the first round sees the empty piece after the last line
// feed, and the second sees "second\r", drops the "\r" and returns "second".
std::optional<std::string> last_words(std::string_view bytes) {
  std::string text = util::to_valid_utf8(bytes);
  std::size_t end = text.size();
  while (true) {
    // When the text begins with a line feed, `end` reaches 0; `end - 1` would then wrap round and
    // the search would find that same line feed again.
    std::size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::string_view line(text.data() + from, end - from);
    // A carriage return right before the line feed belongs to the line ending.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!util::is_blank(line)) return std::string(line);
    if (start == std::string::npos) return std::nullopt;
    end = start;
  }
}

// The check for a stopped run comes first, so whatever the engine wrote before it was stopped is
// not passed off as a refusal.
std::string refused(std::string_view stderr_bytes, const platform::ExitStatus& status) {
  if (engine::stopped_midway(status.code)) return std::string(engine::kProcessingStopped);
  if (auto line = last_words(stderr_bytes)) return fmt::format("the engine refused: {}", *line);
  return engine::stopped_silently(status.code);
}

std::expected<DoctorReport, std::string> doctor(const engine::EnginePaths& paths) {
  return read_answer<DoctorReport>(paths, {std::string(p::kDoctor), std::string(p::kFormat), std::string(p::kJson)});
}

std::expected<std::vector<ModelStatus>, std::string> list(const engine::EnginePaths& paths) {
  return read_answer<std::vector<ModelStatus>>(
      paths, {std::string(p::kModels), std::string(p::kModelsList), std::string(p::kFormat), std::string(p::kJson)});
}

}  // namespace models

namespace engine {

namespace {

template <class T>
json::Answer answer(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  auto value = json::to_value(*result);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

}  // namespace

json::Answer engine_doctor(const EnginePaths& paths) { return answer(models::doctor(paths)); }

json::Answer list_models(const EnginePaths& paths) { return answer(models::list(paths)); }

json::Answer pull_model(const work::WorkState& gate, const EnginePaths& paths, const std::string& name) {
  auto guard = gate.processing();
  // The guard lives until the function returns, so the gate stays held for the whole download and
  // is released on every way out.
  if (!guard) return std::unexpected(guard.error());
  // The engine's own words and the system's go to the log; the answer is a sentence.
  const std::string model = util::shown(name);
  const auto unknown = [&] {
    return fmt::format(
        "{} could not be downloaded. Check that it is a model listed in Settings and that the disk has room.", model);
  };
  // No model's name is that long or holds a NUL byte (which would cut the name the engine sees short).
  if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos) return std::unexpected(unknown());
  auto out = run_to_end(paths, {std::string(protocol::kModels), std::string(protocol::kModelsPull), name,
                                 std::string(protocol::kFormat), std::string(protocol::kJson)});
  if (!out) {
    logging::error("tolvo::engine", "the engine could not be started", {{"error", out.error().text}});
    return std::unexpected(std::string(kPullNoEngine));
  }
  // The exit status alone tells success here. What the engine printed is not read, and the answer
  // is JSON null.
  if (out->status.success()) return json::Value(nullptr);
  // With words on standard error, the user gets the general sentence and the words go to the log.
  // Without them, the exit code is all there is to tell, so it goes into the answer.
  auto reason = models::last_words(out->stderr_bytes);
  if (!reason)
    return std::unexpected(fmt::format("{} could not be downloaded: {}", model, stopped_silently(out->status.code)));
  logging::warn("tolvo::engine", "a model could not be pulled", {{"model", model}, {"error", *reason}});
  return std::unexpected(unknown());
}

}  // namespace engine
