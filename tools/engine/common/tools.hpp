#pragma once
// The tools the engine program runs (ffmpeg, ffprobe): where they are, running
// them, and their failures as a user reads them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "common/log.hpp"
#include "platform/process.hpp"

namespace tolvo {

// The environment the application hands over.
struct Environment {
  std::filesystem::path ffmpeg = "ffmpeg";
  std::filesystem::path ffprobe = "ffprobe";
  std::filesystem::path models_dir;
  std::filesystem::path work_dir;
  std::filesystem::path presets_dir;

  static Environment from_process();
};

// The model files this program ships beside itself.
std::filesystem::path shipped_models_dir();

// Ends this program with the "stopped" exit code when a tool it ran was
// ended by a signal (as an out-of-memory kill ends it): a stopped tool says
// nothing about the input, so no step may read its silence as the input's fault.
void end_if_stopped(const std::filesystem::path& program, const platform::ExitStatus& status);
// Said before this program kills its own tools: their ends are then no stop from outside.
void stopping_own_tools();

// Runs a tool to its end; its standard output, or a sentence on failure.
// A tool ended by a signal ends this program (end_if_stopped). With
// `output`, the standard output is handed there as it comes instead (and
// none is answered).
std::expected<std::string, std::string> run_tool(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::function<void(std::string_view)> output = {});

// Lets one thread stop a tool another runs: stop() kills it, or kills it as
// soon as it starts.
class ToolStop {
 public:
  void stop();
  bool stopped() const;
  // The running tool, until it has ended.
  void attach(platform::ChildHandle child);
  void detach();

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::optional<platform::ChildHandle> child_;
};

// Runs ffmpeg with `arguments` (which ask for "-progress pipe:1"), telling
// `progress` the share of `total_ms` written so far; on failure, the last
// line it complained with. `stop`, when given, can end it early (a failure).
std::expected<void, std::string> run_ffmpeg(const Environment& env, const std::vector<std::string>& arguments,
                                            std::uint64_t total_ms, const std::function<void(double)>& progress,
                                            ToolStop* stop = nullptr);

// A command's last failure as its user reads it. A failure in ffmpeg's or
// ffprobe's own words (as run_tool, run_ffmpeg and inspect_media give them,
// alone or after a caller's words) becomes a plain sentence, the words kept
// as `detail`; any other message is already one and stays as it is.
struct Failure {
  std::string message;
  std::optional<std::string> detail;
};
// `doing` says what the command was at, as "drawing the clip".
Failure failure_for_user(const Environment& env, const std::string& message, std::string_view doing);
// Writes `failure_for_user`'s failure as an error record, its detail as the
// "detail" field beside `fields`.
void log_failure(const Log& log, const Environment& env, const std::string& message, std::string_view doing,
                 json::Value fields = json::Value::object());

// How ffmpeg and ffprobe are handed a local file: "file:" and the absolute
// path, so no name is read as another protocol or as an option.
std::string tool_input(const std::filesystem::path& file);

}  // namespace tolvo
