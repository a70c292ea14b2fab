/*
 * Runs the outside tools as child processes and turns their failures into text. run_tool collects
 * the output and returns at the end, while run_ffmpeg handles events as they come, so it can
 * report progress and be stopped through a ToolStop. Both pass the exit status to end_if_stopped,
 * which may end this whole process. Other failures come back worded "failed: " or "could not be
 * run: " after the tool's name, and failure_for_user searches for exactly those words, so the two
 * sides must change together.
 */
#include "common/tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/local_media.hpp"
#include "engine/protocol.hpp"
#include "platform/tools.hpp"
#include "util/text.hpp"
#include "util/failure.hpp"

namespace tolvo {

namespace p = engine::protocol;

Environment Environment::from_process() {
  Environment env;
  // An empty variable counts as unset, so the member keeps its default.
  auto get = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  if (auto v = get(p::kEnvFfmpeg)) env.ffmpeg = *v;
  if (auto v = get(p::kEnvFfprobe)) env.ffprobe = *v;
  if (auto v = get(p::kEnvModelsDir)) env.models_dir = *v;
  if (auto v = get(p::kEnvWorkDir)) env.work_dir = *v;
  if (auto v = get(p::kEnvPresetsDir)) env.presets_dir = *v;
  return env;
}

std::filesystem::path shipped_models_dir() {
  auto dir = platform::executable_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "tolvo-models";
}

namespace {
// Set once and not cleared again: from then on a tool killed by a signal is an ordinary failure to
// its caller. Atomic, so it may be set from another thread.
std::atomic<bool> own_stop{false};
}  // namespace

void stopping_own_tools() { own_stop = true; }

void end_if_stopped(const std::filesystem::path& program, const platform::ExitStatus& status) {
  if (!status.signal || own_stop) return;
  const std::string line = fmt::format(
      R"({{"level":"ERROR","target":"{}","fields":{{"message":"a tool was stopped before it finished","tool":"{}","signal":{}}}}})"
      "\n",
      p::kTargetPipeline, program.filename().string(), *status.signal);
  std::fputs(line.c_str(), stderr);
  // _exit skips the flushing of a normal exit, so all open output streams are flushed here first.
  std::fflush(nullptr);
  platform::stop_all_children();
  ::_exit(p::kExitStopped);
}

std::expected<std::string, std::string> run_tool(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::function<void(std::string_view)> output) {
  platform::Command command{program, engine::local_inputs(program, arguments), {}, {}, false, false};
  command.stdout_sink = std::move(output);
  auto out = platform::run_to_end(command);
  if (!out) return std::unexpected(fmt::format("{} could not be run: {}", program.string(), out.error()));
  end_if_stopped(program, out->status);
  if (!out->status.success()) {
    // Only the last line becomes the reason. The trim comes first, because a closing newline would
    // otherwise leave an empty last line.
    std::string err(util::trim(util::to_valid_utf8(out->stderr_bytes)));
    auto nl = err.rfind('\n');
    if (nl != std::string::npos) err = err.substr(nl + 1);
    return std::unexpected(fmt::format("{} failed: {}", program.filename().string(), err));
  }
  return std::move(out->stdout_bytes);
}

void ToolStop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (child_) child_->kill();
}

bool ToolStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void ToolStop::attach(platform::ChildHandle child) {
  std::lock_guard lock(mutex_);
  // A stop may be asked for before the child exists; it is remembered in stopped_ and carried out
  // here.
  if (stopped_) child.kill();
  child_ = std::move(child);
}

void ToolStop::detach() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

std::expected<void, std::string> run_ffmpeg(const Environment& env, const std::vector<std::string>& arguments,
                                            std::uint64_t total_ms, const std::function<void(double)>& progress,
                                            ToolStop* stop) {
  auto child = platform::spawn({env.ffmpeg, engine::local_inputs(env.ffmpeg, arguments), {}, {}, false, false});
  if (!child) return std::unexpected(fmt::format("{} could not be run: {}", env.ffmpeg.string(), child.error()));
  if (stop) stop->attach(child->handle());
  std::string errors;
  platform::ExitStatus status;
  while (auto event = child->next()) {
    using Kind = platform::ChildEvent::Kind;
    if (event->kind == Kind::terminated) {
      status = event->status;
    } else if (event->kind == Kind::stdout_line) {
      // out_time_us counts microseconds: 5000000 with a total_ms of 10000 becomes 5000 / 10000, a
      // progress of 0.5. With a total of 0, only "progress=end" reports.
      const std::string& line = event->text;
      if (!progress) continue;
      if (line.starts_with("out_time_us=") && total_ms > 0)
        progress(std::clamp(std::strtod(line.c_str() + 12, nullptr) / 1000.0 / static_cast<double>(total_ms), 0.0, 1.0));
      else if (line == "progress=end")
        progress(1.0);
    } else if (!event->text.empty()) {
      errors = event->text;  // the last line says most
    }
  }
  // Detached first, so a later stop() no longer reaches a child that has ended. The check for a
  // requested stop must come before end_if_stopped, which could take our own kill for an outside
  // one and end the process.
  if (stop) {
    stop->detach();
    if (stop->stopped()) return std::unexpected(fmt::format("{} was stopped", env.ffmpeg.filename().string()));
  }
  end_if_stopped(env.ffmpeg, status);
  if (!status.success())
    return std::unexpected(fmt::format("{} failed: {}", env.ffmpeg.filename().string(), errors.empty() ? "no reason given" : errors));
  return {};
}

Failure failure_for_user(const Environment& env, const std::string& message, std::string_view doing) {
  // An empty file name is skipped below, since it would match " failed: " after any other word.
  const std::string names[] = {env.ffmpeg.filename().string(), env.ffprobe.filename().string(), "ffmpeg", "ffprobe"};
  const bool tool_words = std::any_of(std::begin(names), std::end(names), [&](const std::string& name) {
    return !name.empty() && (message.find(name + " failed: ") != std::string::npos ||
                             message.find(name + " could not be run: ") != std::string::npos);
  });
  if (!tool_words) return {message, std::nullopt};
  // Lowered for the search only; the detail keeps the message as it came.
  const std::string lower = util::to_lower(message);
  if (lower.find("no space left on device") != std::string::npos)
    return {util::failure_sentence(util::FailureKind::disk_full), message};
  if (lower.find("cannot allocate memory") != std::string::npos || lower.find("out of memory") != std::string::npos)
    return {"The computer ran out of memory. Close other programs, then try again.", message};
  return {fmt::format("The video tool stopped with an error while {}. Try again; the application's log has the details.",
                      doing),
          message};
}

void log_failure(const Log& log, const Environment& env, const std::string& message, std::string_view doing,
                 json::Value fields) {
  Failure failure = failure_for_user(env, message, doing);
  // Replaces any "detail" the caller put in the fields; a message that passed unchanged leaves
  // theirs alone.
  if (failure.detail) fields["detail"] = std::move(*failure.detail);
  log.error(failure.message, std::move(fields));
}

// The "file:" prefix and absolute path keep ffmpeg from reading a name as an option or a protocol:
// "a:b.mp4" in /w becomes "file:/w/a:b.mp4". If no absolute path can be had, the given one is
// used.
std::string tool_input(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return "file:" + (ec ? file : absolute).lexically_normal().string();
}

}  // namespace tolvo
