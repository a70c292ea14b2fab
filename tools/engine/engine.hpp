#pragma once
// The stand-in engine program: shared pieces of its subcommands.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/process.hpp"

namespace tolvo {

// The command line after the subcommand: positional words and flags with
// their values ("" for switches).
struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string, std::less<>> flags;

  bool has(std::string_view flag) const { return flags.contains(flag); }
  std::optional<std::string> value(std::string_view flag) const;
};

// Parses the words after the subcommand; `valued` lists the flags that take
// a value, `switches` those that do not. Anything else is refused.
std::expected<Args, std::string> parse_args(const std::vector<std::string>& words,
                                            const std::vector<std::string_view>& valued,
                                            const std::vector<std::string_view>& switches);

// Log records on standard error: one JSON object per line with --log-json,
// else a plain line.
class Log {
 public:
  explicit Log(bool json) : json_(json) {}
  void write(std::string_view level, std::string_view target, std::string_view message,
             json::Value fields = json::Value::object()) const;
  void info(std::string_view message, json::Value fields = json::Value::object()) const;
  void error(std::string_view message, json::Value fields = json::Value::object()) const;

 private:
  bool json_;
};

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
// A tool ended by a signal ends this program (end_if_stopped).
std::expected<std::string, std::string> run_tool(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments);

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

// A time as a clock reads it: "1:05" for 65 s, "1:01:05" past the hour.
std::string clock_time(std::uint64_t ms);

// A time as ffmpeg reads seconds: "65.020" for 65020 ms.
std::string seconds(std::uint64_t ms);

// Writes JSON to a file whole, or answers why not.
std::expected<void, std::string> write_json(const std::filesystem::path& file, const json::Value& value);
std::optional<json::Value> read_json(const std::filesystem::path& file);

// The whole program: the words after the program's name; answers the exit code.
int run_command_line(std::vector<std::string> words);

// Subcommands: each answers the process exit code.
int probe(const Args& args, const Environment& env, const Log& log);
int pipeline(const Args& args, const Environment& env, const Log& log);
int doctor(const Args& args, const Environment& env, const Log& log);
int models(const Args& args, const Environment& env, const Log& log);
int prepare(const Args& args, const Environment& env, const Log& log);

// Test scenarios chosen with TOLVO_ENGINE_SCENARIO: entries separated by
// ";", each "NAME[:ARG][@SUBCOMMAND[=DOCUMENT]]"; an aimed entry counts only
// for that subcommand (and document). "delay:MS" waits before any work;
// "pace:MS" lingers that long in every pipeline stage that does work.
struct Scenario {
  // "", "fail", "fail-bare", "exit", "signal", "hang", "empty", "nothing",
  // "odd", "unfinished", "complain", "blank", "several", "no-line-end",
  // "answer", "progress", "split-progress", "late-quick-look" (validating's
  // end reported before the quick pass is announced)
  std::string name;
  int exit_code = 0;  // for "exit:N" and the other NAME:N
  std::string arg;    // the text after "NAME:"
  std::uint64_t delay_ms = 0;
  std::uint64_t pace_ms = 0;
  static Scenario from_env();
  // The run's subcommand and first word, which aimed entries are matched with.
  static void aim(std::string subcommand, std::string document);
};

// Media facts read with ffprobe. A cover picture attached to a sound file is
// no picture; a still picture (an image file) has no running time.
struct MediaFacts {
  std::uint64_t duration_ms = 0;
  bool has_streams = false;
  bool has_video = false;
  bool has_audio = false;
  bool has_duration = false;
  bool still = false;
  // The picture across as shown, its pixels' shape applied (before any turn).
  std::uint32_t width = 0, height = 0;
  std::uint32_t coded_width = 0, coded_height = 0;
  // The stored pixels' shape, width to height: 1:1 but for anamorphic sources.
  std::uint32_t pixel_width = 1, pixel_height = 1;
  bool square_pixels() const { return pixel_width == pixel_height; }
  int rotation = 0;  // degrees of the display matrix, as ffprobe reports them
  std::optional<std::pair<std::uint32_t, std::uint32_t>> nominal_rate, average_rate;
  std::string video_codec, audio_codec;
  std::uint32_t audio_channels = 0, audio_sample_rate = 0;
  // As the picture and sound streams state them; 0 when they do not.
  std::uint64_t video_duration_ms = 0, audio_duration_ms = 0;
  // How long after the file's start its first picture and its sound come
  // (one may start before the other); 0 when first or no start is stated.
  std::uint64_t picture_start_ms = 0, sound_start_ms = 0;
  std::uint64_t size_bytes = 0;
};

// How ffmpeg and ffprobe are handed a local file: "file:" and the absolute
// path, so no name is read as another protocol or as an option.
std::string tool_input(const std::filesystem::path& file);

std::expected<MediaFacts, std::string> inspect_media(const Environment& env, const std::filesystem::path& file);

// The fewest milliseconds and pixels a run works with.
inline constexpr std::uint64_t kMinimumMs = 10000;
inline constexpr std::uint32_t kMinimumWidth = 96;
inline constexpr std::uint32_t kMinimumHeight = 96;

// Why a run cannot use the file, as the probe's rejection objects.
json::Value rejections(const MediaFacts& facts);

}  // namespace tolvo
