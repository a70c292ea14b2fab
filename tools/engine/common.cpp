/*
 * Runs ffmpeg and ffprobe as child processes and turns their output into results, errors and media
 * facts, with the flag parsing, log records and JSON files that go with them. Each launch passes
 * its arguments through local_inputs and lets end_if_stopped see the exit status before judging
 * success, so a tool killed from outside ends the whole process. stopping_own_tools turns that off
 * through a shared flag and must come before the tools are killed. Scenario::aim must likewise run
 * before Scenario::from_env, which matches entries against the stored aim. The facts from
 * inspect_media are what rejections judges.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstdio>

#include <fmt/format.h>

#include "engine.hpp"
#include "engine/local_media.hpp"
#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "logging/log.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace p = engine::protocol;

// A switch that was given yields "" and an absent flag yields nothing, so test the optional itself
// and not whether the text is empty.
std::optional<std::string> Args::value(std::string_view flag) const {
  auto it = flags.find(flag);
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

// Stops at the first word it cannot place and returns only that error. Positional words keep their
// order, and a flag given twice keeps its last value.
std::expected<Args, std::string> parse_args(const std::vector<std::string>& words,
                                            const std::vector<std::string_view>& valued,
                                            const std::vector<std::string_view>& switches) {
  auto listed = [](const auto& list, std::string_view w) {
    for (auto f : list)
      if (f == w) return true;
    return false;
  };
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A bare "--" fails the size check and counts as a positional word, as does a single-dash word
    // such as "-y".
    if (w.size() > 2 && w.starts_with("--")) {
      if (listed(valued, w)) {
        if (i + 1 >= words.size()) return std::unexpected(fmt::format("a value is required for '{}'", w));
        // The next word is taken without a look at its form, so a value may begin with "--". The
        // increment keeps the loop from reading it again as a flag.
        args.flags[w] = words[++i];
      } else if (listed(switches, w)) {
        args.flags[w] = "";
      } else {
        return std::unexpected(fmt::format("unexpected argument '{}' found", w));
      }
    } else {
      args.words.push_back(w);
    }
  }
  return args;
}

namespace {

// UTC time to the millisecond. std::tm counts years from 1900 and months from 0, hence the two
// additions.
std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace

// Builds the whole line first and hands it over in one fwrite, so records written by several
// threads of this process do not mix within a line.
void Log::write(std::string_view level, std::string_view target, std::string_view message, json::Value fields) const {
  // Debug records only when TOLVO_LOG asks for them, as the application's own
  // log does: whoever reads the engine's output otherwise takes them for what
  // went wrong.
  static const logging::Filter filter = logging::Filter::from_env();
  if (level == p::kLevelDebug && !filter.allows(logging::Level::debug, target)) return;
  std::string line;
  if (json_) {
    json::Value f = json::Value::object();
    f["message"] = std::string(message);
    // Copied after the message is set, so a field that is itself called "message" replaces the
    // text.
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = *it;
    json::Value record = json::Value::object();
    record["timestamp"] = timestamp();
    record["level"] = std::string(level);
    record["target"] = std::string(target);
    record["fields"] = std::move(f);
    line = json::compact(record);
  } else {
    // In plain text only errors carry their level. An error "x" with the field n = 1 becomes
    // "error: x n=1"; strings are written without quotes and other values as compact JSON.
    line = level == p::kLevelError ? fmt::format("error: {}", message) : std::string(message);
    for (auto it = fields.begin(); it != fields.end(); ++it)
      line += fmt::format(" {}={}", it.key(), it->is_string() ? it->get<std::string>() : json::compact(*it));
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Log::info(std::string_view message, json::Value fields) const {
  write(p::kLevelInfo, p::kTargetPipeline, message, std::move(fields));
}

void Log::error(std::string_view message, json::Value fields) const {
  write(p::kLevelError, p::kTargetPipeline, message, std::move(fields));
}

// A variable that is unset or empty leaves the field at its default, so an empty value cannot
// blank out a tool's path.
Environment Environment::from_process() {
  Environment env;
  // The name is copied into a string because getenv needs a terminating null, which a string_view
  // does not promise.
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

// When the executable's directory cannot be found, the path is relative to the current working
// directory.
std::filesystem::path shipped_models_dir() {
  auto dir = platform::executable_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "tolvo-models";
}

namespace {
// Atomic, because one thread may set it while another is reading it in end_if_stopped. Nothing
// here sets it back to false.
std::atomic<bool> own_stop{false};
}  // namespace

// Call this before killing the tools: a signal that end_if_stopped sees while the flag is still
// false ends the process.
void stopping_own_tools() { own_stop = true; }

// Returns when the tool ended by itself, whatever its exit code, and leaves that code to the
// caller. After a signal it does not return: it writes an error record, stops the other children
// and exits with kExitStopped.
void end_if_stopped(const std::filesystem::path& program, const platform::ExitStatus& status) {
  if (!status.signal || own_stop) return;
  // The record is JSON whichever form Log uses. Doubled braces are how fmt writes a literal brace.
  const std::string line = fmt::format(
      R"({{"level":"ERROR","target":"{}","fields":{{"message":"a tool was stopped before it finished","tool":"{}","signal":{}}}}})"
      "\n",
      p::kTargetPipeline, program.filename().string(), *status.signal);
  std::fputs(line.c_str(), stderr);
  // _exit runs no destructors or exit handlers and flushes no streams, so buffered output has to
  // be flushed and the remaining children stopped by hand first.
  std::fflush(nullptr);
  platform::stop_all_children();
  ::_exit(p::kExitStopped);
}

// Waits for the tool to end and returns its whole standard output. On failure the error carries
// just the last line of what it wrote to standard error.
std::expected<std::string, std::string> run_tool(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments) {
  platform::Command command{program, engine::local_inputs(program, arguments), {}, {}, false, false};
  auto out = platform::run_to_end(command);
  // failure_for_user recognises tool errors by the phrases " could not be run: " and " failed: "
  // after the program's name, so a change of wording here must be made there too.
  if (!out) return std::unexpected(fmt::format("{} could not be run: {}", program.string(), out.error()));
  end_if_stopped(program, out->status);
  if (!out->status.success()) {
    // Trimming comes before the search for the last line break; otherwise the final newline would
    // leave an empty reason. "a\nb\n" becomes "a\nb" and then "b".
    std::string err(util::trim(util::to_valid_utf8(out->stderr_bytes)));
    auto nl = err.rfind('\n');
    if (nl != std::string::npos) err = err.substr(nl + 1);
    return std::unexpected(fmt::format("{} failed: {}", program.filename().string(), err));
  }
  return std::move(out->stdout_bytes);
}

// Sets the flag and kills under the same lock that attach takes. A stop that comes after the spawn
// but before attach is therefore not lost: attach finds stopped_ set and kills the child itself.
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
  if (stopped_) child.kill();
  child_ = std::move(child);
}

// Drops the handle so that a later stop does not reach for a process that has ended. stopped_
// stays set, so an object used again kills its next child on attach.
void ToolStop::detach() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

// Reads the child's events on the calling thread until there are no more, and progress is called
// from that same loop, so a slow callback delays the reading. stop may be null, and an empty
// progress function is allowed.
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
      const std::string& line = event->text;
      if (!progress) continue;
      // The value is in microseconds and 12 is the length of "out_time_us=". For 2500000 and a
      // total of 10000 ms, 2500000 / 1000 / 10000 gives 0.25. The clamp holds output that runs
      // past the expected length at 1. With a total of 0 the division is skipped and just the end
      // is reported.
      if (line.starts_with("out_time_us=") && total_ms > 0)
        progress(std::clamp(std::strtod(line.c_str() + 12, nullptr) / 1000.0 / static_cast<double>(total_ms), 0.0, 1.0));
      else if (line == "progress=end")
        progress(1.0);
    } else if (!event->text.empty()) {
      errors = event->text;  // the last line says most
    }
  }
  // This must come before end_if_stopped: a child killed through ToolStop also ends by a signal,
  // and would otherwise take the whole process down instead of returning an error. A stop that
  // arrives as the tool finishes still counts as stopped.
  if (stop) {
    stop->detach();
    if (stop->stopped()) return std::unexpected(fmt::format("{} was stopped", env.ffmpeg.filename().string()));
  }
  end_if_stopped(env.ffmpeg, status);
  if (!status.success())
    return std::unexpected(fmt::format("{} failed: {}", env.ffmpeg.filename().string(), errors.empty() ? "no reason given" : errors));
  return {};
}

// Replaces a tool's error with a sentence for the user and keeps the raw text as the detail. A
// message that names no tool failure passes through unchanged, without a detail.
Failure failure_for_user(const Environment& env, const std::string& message, std::string_view doing) {
  // Both the configured names and the plain ones are tried, since inspect_media writes "ffprobe"
  // whatever program is configured. A message with a full path matches too, because the path ends
  // in the file name.
  const std::string names[] = {env.ffmpeg.filename().string(), env.ffprobe.filename().string(), "ffmpeg", "ffprobe"};
  const bool tool_words = std::any_of(std::begin(names), std::end(names), [&](const std::string& name) {
    // An empty name has to be left out, or the bare " failed: " would match messages that have
    // nothing to do with a tool.
    return !name.empty() && (message.find(name + " failed: ") != std::string::npos ||
                             message.find(name + " could not be run: ") != std::string::npos);
  });
  if (!tool_words) return {message, std::nullopt};
  // The system's wording is compared in lower case, so "No space left on device" is found.
  const std::string lower = util::to_lower(message);
  if (lower.find("no space left on device") != std::string::npos)
    return {"The disk is full. Free some space, then try again.", message};
  if (lower.find("cannot allocate memory") != std::string::npos || lower.find("out of memory") != std::string::npos)
    return {"The computer ran out of memory. Close other programs, then try again.", message};
  return {fmt::format("The video tool stopped with an error while {}. Try again; the application's log has the details.",
                      doing),
          message};
}

// The raw tool text goes into the field "detail", replacing one of that name the caller may have
// passed.
void log_failure(const Log& log, const Environment& env, const std::string& message, std::string_view doing,
                 json::Value fields) {
  Failure failure = failure_for_user(env, message, doing);
  if (failure.detail) fields["detail"] = std::move(*failure.detail);
  log.error(failure.message, std::move(fields));
}

// Cuts off the part of a second and shows hours only from one hour on: 65900 ms gives "1:05" and
// 3725000 ms gives "1:02:05".
std::string clock_time(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60) : fmt::format("{}:{:02}", s / 60, s % 60);
}

// Whole-number arithmetic keeps the milliseconds exact, and the padding keeps their place: 5 ms
// gives "0.005", not "0.5".
std::string seconds(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

std::expected<void, std::string> write_json(const std::filesystem::path& file, const json::Value& value) {
  auto done = util::write_atomically(file, json::pretty(value) + "\n");
  if (!done) return std::unexpected(fmt::format("could not write {}: {}", file.string(), done.error().message()));
  return {};
}

// A file that cannot be read and one that does not parse give the same empty result; a caller
// cannot tell them apart.
std::optional<json::Value> read_json(const std::filesystem::path& file) {
  auto text = util::read_file(file);
  if (!text) return std::nullopt;
  auto v = json::parse(*text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

namespace {

// The subcommand and document of the current run, compared with the "@word=path" ending of
// scenario entries.
struct Aim {
  std::string subcommand, document;
};

// A static inside a function is built on first use, so it is ready whenever it is asked for. No
// lock guards its contents, so set the aim before other threads read it.
Aim& aim_of_run() {
  static Aim aim;
  return aim;
}

}  // namespace

void Scenario::aim(std::string subcommand, std::string document) {
  aim_of_run() = {std::move(subcommand), std::move(document)};
}

// Reads entries separated by ';'. With "pace:50;x:3@render;y" and the aim "render", pace_ms is 50,
// the name "x", the argument "3" and the exit code 3. Under another subcommand the middle entry is
// skipped and "y" becomes the name. An unset variable leaves the defaults.
Scenario Scenario::from_env() {
  Scenario s;
  const char* v = std::getenv(std::string(p::kEnvScenario).c_str());
  if (!v) return s;
  const std::string all(v);
  bool named = false;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    // After the last entry this goes one past all.size(), which ends the loop.
    start = end + 1;
    // Doubled or trailing semicolons leave empty entries, which must not use up the one name.
    if (entry.empty()) continue;
    // An answer text may hold '@' or '=': only a trailing "@word[=path]" aims.
    if (auto at = entry.rfind('@'); at != std::string::npos && entry.find('{') == std::string::npos) {
      std::string target = entry.substr(at + 1);
      entry.resize(at);
      // Split at the first '=', so a path that itself holds '=' stays whole. Without one, eq is
      // npos and substr takes the whole word, which then fits whatever the document.
      auto eq = target.find('=');
      std::string subcommand = target.substr(0, eq);
      if (subcommand != aim_of_run().subcommand) continue;
      if (eq != std::string::npos && target.substr(eq + 1) != aim_of_run().document) continue;
    }
    std::string name = entry, arg;
    // The first colon splits, so the argument may hold further colons.
    if (auto colon = entry.find(':'); colon != std::string::npos) {
      name = entry.substr(0, colon);
      arg = entry.substr(colon + 1);
    }
    // These two are settings beside the name: they do not count as the named entry, and the last
    // one that applies wins.
    if (name == "delay" || name == "pace") {
      (name == "delay" ? s.delay_ms : s.pace_ms) = std::strtoull(arg.c_str(), nullptr, 10);
      continue;
    }
    // Among named entries that pass the aim, the first wins, the reverse of delay and pace.
    if (named) continue;
    named = true;
    s.name = name;
    s.arg = arg;
    // An argument that does not begin with a number gives 0 here; arg keeps the text itself.
    s.exit_code = std::atoi(arg.c_str());
  }
  return s;
}

namespace {

// Keeps the rate as a fraction, since "30000/1001" has no exact decimal form. A numerator of 0, as
// in ffprobe's "0/0" for an unknown rate, gives nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> rate(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  char* end = nullptr;
  unsigned long num = std::strtoul(text.c_str(), &end, 10);
  unsigned long den = std::strtoul(text.c_str() + slash + 1, &end, 10);
  if (num == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

}  // namespace

// An absolute path means the same file whatever directory the tool runs in, and normalising turns
// "/m/../a.mp4" into "file:/a.mp4". If it cannot be made absolute, the path is used as given.
std::string tool_input(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return "file:" + (ec ? file : absolute).lexically_normal().string();
}

namespace {

// ffprobe writes some counts as numbers, such as width, and others as strings, such as
// sample_rate, so both are read. A missing member, or a number that is negative or beyond 32 bits,
// gives 0.
std::uint32_t count_of(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xffffffffu) return v.get<std::uint32_t>();
  if (v.is_string()) return static_cast<std::uint32_t>(std::strtoul(v.get_ref<const std::string&>().c_str(), nullptr, 10));
  return 0;
}

// A missing member or one of another type gives "", so callers can compare the result without
// checking first.
std::string text_of(const json::Value& stream, const char* key) {
  const json::Value& v = json::member(stream, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

namespace {

// Whether ffmpeg draws the first picture of `file` without an error.
bool picture_decodes(const Environment& env, const std::filesystem::path& file) {
  // With -xerror ffmpeg exits on an error instead of carrying on, which lets the exit status give
  // the answer. The null output discards the picture, and -nostdin keeps ffmpeg off this process's
  // input.
  platform::Command command{env.ffmpeg,
                            engine::local_inputs(env.ffmpeg, {"-nostdin", "-v", "error", "-xerror", "-i", tool_input(file),
                                                              "-frames:v", "1", "-f", "null", "-"}),
                            {},
                            {},
                            false,
                            false};
  auto out = platform::run_to_end(command);
  if (!out) return false;
  end_if_stopped(env.ffmpeg, out->status);
  return out->status.success();
}

}  // namespace

// Fails only when the path is no regular file or ffprobe cannot be run. A file that ffprobe cannot
// read as media is a normal result without streams, which rejections reports as "no_streams".
std::expected<MediaFacts, std::string> inspect_media(const Environment& env, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::unexpected(fmt::format("no such file: {}", file.string()));
  MediaFacts facts;
  facts.size_bytes = std::filesystem::file_size(file, ec);
  // On error file_size returns the largest possible value, which must not stand as a size.
  if (ec) facts.size_bytes = 0;
  platform::Command command{env.ffprobe,
                            engine::local_inputs(env.ffprobe, {"-v", "error", "-print_format", "json", "-show_format",
                                                               "-show_streams", tool_input(file)}),
                            {},
                            {},
                            false,
                            false};
  auto out = platform::run_to_end(command);
  if (!out) return std::unexpected(fmt::format("ffprobe could not be run: {}", out.error()));
  end_if_stopped(env.ffprobe, out->status);
  if (!out->status.success()) return facts;  // not media: no streams
  auto v = json::parse(out->stdout_bytes);
  if (!v) return facts;
  const std::string format = text_of(json::member(*v, "format"), "format_name");
  if (!engine::media_container(format)) return facts;  // not media: no streams
  const json::Value& streams = json::member(*v, "streams");
  // A stream's or the whole file's stated "duration"; 0 when it states none.
  auto length_ms = [](const json::Value& s) -> std::uint64_t {
    const json::Value& length = json::member(s, "duration");
    if (!length.is_string()) return 0;
    const double seconds = std::strtod(length.get_ref<const std::string&>().c_str(), nullptr);
    // Adding 0.5 rounds to the nearest millisecond: "12.3456" gives 12345.6 and then 12346. Zero,
    // negative and non-finite lengths count as not stated, since a conversion of the latter two to
    // an unsigned integer is undefined.
    return std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds * 1000.0 + 0.5) : 0;
  };
  // A stated "start_time" in seconds.
  auto start_of = [](const json::Value& s) -> std::optional<double> {
    const json::Value& start = json::member(s, "start_time");
    if (!start.is_string()) return std::nullopt;
    const double seconds = std::strtod(start.get_ref<const std::string&>().c_str(), nullptr);
    // Unlike a length, a start may be zero or negative, so absence needs an empty optional and not
    // a 0.
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
  };
  std::optional<double> picture_start, sound_start;
  if (streams.is_array()) {
    for (const auto& s : streams) {
      facts.has_streams = true;
      const json::Value& type = json::member(s, "codec_type");
      // Cover art appears as a video stream marked attached_pic; without this check a song with a
      // cover would count as a video.
      const bool cover = count_of(json::member(s, "disposition"), "attached_pic") != 0;
      // The first real video stream and the first audio stream supply the facts; later ones are
      // passed over. Streams of other kinds still set has_streams.
      if (type == "video" && !cover && !facts.has_video) {
        facts.has_video = true;
        facts.width = count_of(s, "width");
        facts.height = count_of(s, "height");
        facts.coded_width = count_of(s, "coded_width");
        facts.coded_height = count_of(s, "coded_height");
        // Anamorphic pictures store wider or narrower pixels than they show.
        unsigned shape_w = 0, shape_h = 0;
        if (std::sscanf(text_of(s, "sample_aspect_ratio").c_str(), "%u:%u", &shape_w, &shape_h) == 2 && shape_w > 0 &&
            shape_h > 0 && shape_w != shape_h && facts.width > 0) {
          // The width becomes the shown width, rounded to an even number of at least 2, while the
          // height stays. 720 stored pixels of shape 40:33 show as 872.7, and 436.4 rounds to 436,
          // giving 872. coded_width keeps what ffprobe stated.
          const double shown = static_cast<double>(facts.width) * shape_w / shape_h;
          facts.width = static_cast<std::uint32_t>(std::max(2.0, std::round(shown / 2) * 2));
          facts.pixel_width = shape_w;
          facts.pixel_height = shape_h;
        }
        // Entries without a rotation are passed over, and the last one that states it wins. Width
        // and height are not swapped for it here.
        if (const json::Value& side = json::member(s, "side_data_list"); side.is_array())
          for (const auto& d : side)
            if (json::member(d, "rotation").is_number()) facts.rotation = json::member(d, "rotation").get<int>();
        facts.nominal_rate = rate(s, "r_frame_rate");
        facts.average_rate = rate(s, "avg_frame_rate");
        facts.video_codec = text_of(s, "codec_name");
        facts.video_duration_ms = length_ms(s);
        picture_start = start_of(s);
      } else if (type == "audio" && !facts.has_audio) {
        facts.has_audio = true;
        facts.audio_codec = text_of(s, "codec_name");
        facts.audio_channels = count_of(s, "channels");
        facts.audio_sample_rate = count_of(s, "sample_rate");
        facts.audio_duration_ms = length_ms(s);
        sound_start = start_of(s);
      }
    }
  }
  // Image files come through the picture demuxers ("image2", "png_pipe", ...):
  // whatever length they are given, they do not run.
  facts.still = facts.has_video && !facts.has_audio && (format == "image2" || format.ends_with("_pipe"));
  // ffprobe gives a picture the demuxer's default rate (25/1); it has no frames to pace.
  if (facts.still) facts.nominal_rate = facts.average_rate = std::nullopt;
  // A picture's header before bytes that are no picture states a picture
  // that never draws: a picture counts only when it decodes.
  if (facts.still && !picture_decodes(env, file)) {
    // Starts afresh so that none of the header's claims remain; with just the size filled in, the
    // file looks like any other that is not media.
    MediaFacts unread;
    unread.size_bytes = facts.size_bytes;
    return unread;
  }
  const auto file_start = start_of(json::member(*v, "format"));
  auto after_start = [&](std::optional<double> stream_start) -> std::uint64_t {
    // How much later a stream begins than the file: 1.48 s against 1.4 s gives 80 ms. An unknown
    // start, or one not after the file's, counts as no delay, which also keeps a negative number
    // out of the unsigned result.
    if (!stream_start || !file_start || *stream_start <= *file_start) return 0;
    return static_cast<std::uint64_t>(std::llround((*stream_start - *file_start) * 1000.0));
  };
  facts.picture_start_ms = after_start(picture_start);
  facts.sound_start_ms = after_start(sound_start);
  // The length is the one stated for the whole file, not for a stream. A still gets none even if
  // ffprobe states one.
  if (const std::uint64_t whole = facts.still ? 0 : length_ms(json::member(*v, "format")); whole > 0) {
    facts.has_duration = true;
    facts.duration_ms = whole;
  }
  return facts;
}

// Gathers the reasons together instead of stopping at the first, so a user can learn of them at
// once. An empty array means nothing stands against the file.
json::Value rejections(const MediaFacts& facts) {
  json::Value list = json::Value::array();
  auto reason = [&](std::string_view r) {
    json::Value o = json::Value::object();
    o["reason"] = std::string(r);
    return o;
  };
  // Returned alone, because a missing picture, sound and length would only repeat the same fact.
  if (!facts.has_streams) {
    list.push_back(reason("no_streams"));
    return list;
  }
  if (!facts.has_video) list.push_back(reason("no_video_stream"));
  if (!facts.has_audio) list.push_back(reason("no_audio_stream"));
  // An unknown length is kept apart from a short one, as duration_ms says nothing when
  // has_duration is false.
  if (!facts.has_duration) {
    list.push_back(reason("unknown_duration"));
  } else if (facts.duration_ms < kMinimumMs) {
    auto r = reason("too_short");
    r["minimum_ms"] = kMinimumMs;
    list.push_back(r);
  }
  // The width compared is the shown one, after the correction for pixel shape. A picture of
  // exactly the minimum size passes, and without video the size is not judged.
  if (facts.has_video && (facts.width < kMinimumWidth || facts.height < kMinimumHeight)) {
    auto r = reason("resolution_too_low");
    r["minimum_width"] = kMinimumWidth;
    r["minimum_height"] = kMinimumHeight;
    list.push_back(r);
  }
  return list;
}

}  // namespace tolvo
