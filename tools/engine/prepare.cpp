// prepare: readies one media file for the clip editor. One ffmpeg run
// decodes the file once and feeds a playback copy (video only), a sheet of
// frames and the sound that the outline and the beat times are read from;
// the sound comes through a pipe, a piece at a time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "engine.hpp"
#include "engine/local_media.hpp"
#include "engine/protocol.hpp"
#include "common/media_probe.hpp"
#include "hearing/sound.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

extern char** environ;

namespace tolvo {
namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

// The sheet: cells of this width, at most this many across and down.
constexpr int kCellWidth = 160;
constexpr std::uint64_t kMostColumns = 5;
constexpr std::uint64_t kMostRows = 4;

struct Grid {
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
  std::uint64_t cells() const { return columns * rows; }
};

// About one cell a second for short files, up to a full sheet.
Grid grid_for(std::uint64_t duration_ms) {
  const std::uint64_t wanted = std::clamp<std::uint64_t>(duration_ms / 1000, 1, kMostColumns * kMostRows);
  Grid g;
  g.columns = std::min(kMostColumns, wanted);
  g.rows = std::max<std::uint64_t>(1, wanted / g.columns);
  return g;
}

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The last line ffmpeg wrote to its log, for the failure sentence.
std::string last_line(const fs::path& log) {
  auto text = util::read_file(log);
  if (!text) return {};
  std::string all(util::trim(util::to_valid_utf8(*text)));
  auto nl = all.rfind('\n');
  return nl == std::string::npos ? all : all.substr(nl + 1);
}

// Runs ffmpeg in this program's process group (stopped with it), its
// standard output read in pieces into `take`, its log into `log`. Answers
// the exit status as waitpid gives it, or why it could not run.
std::expected<int, std::string> run_streaming(const fs::path& program, const std::vector<std::string>& arguments,
                                              const fs::path& log, const std::function<void(std::string_view)>& take) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words;
  words.push_back(program.string());
  for (auto& word : engine::local_inputs(program, arguments)) words.push_back(std::move(word));
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (started != 0) {
    ::close(out[0]);
    return std::unexpected(fmt::format("{} could not be run: {}", program.string(), std::strerror(started)));
  }
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
    if (n > 0) {
      take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

int prepare(const Args& args, const Environment& env, const Log& log) {
  const auto into_flag = args.value(p::kInto);
  if (args.words.size() != 1 || !into_flag) {
    log.error("prepare takes one file and --into");
    return 2;
  }
  const fs::path file = args.words.front();
  auto facts = inspect_media(env, file);
  if (!facts) {
    log.error(facts.error());
    return 1;
  }
  if (!facts->has_video && !facts->has_audio) {
    log.error("this file can't be read as media", {{"path", file.string()}});
    return 1;
  }
  std::error_code ec;
  fs::path into = fs::absolute(*into_flag, ec).lexically_normal();
  fs::create_directories(into, ec);
  if (ec) {
    log.error("the prepared folder could not be made", {{"path", into.string()}, {"error", ec.message()}});
    return 1;
  }
  const fs::path proxy = into / "proxy.mp4";
  const fs::path sheet = into / "sheet.jpg";
  const fs::path ffmpeg_log = into / "prepare.log";
  const bool moving = facts->has_video && !facts->still;

  std::vector<std::string> a = {"-nostdin", "-v", "error", "-y", "-i", tool_input(file)};
  std::string graph;
  Grid grid;
  if (facts->has_video) {
    std::string cells;
    if (moving && facts->has_duration) {
      grid = grid_for(facts->duration_ms);
      // Frames at even times: cell k shows the frame at k/cells of the length.
      cells = fmt::format("fps=fps={}/{},", grid.cells() * 1000, facts->duration_ms);
    }
    cells += fmt::format("scale={}:-2,tile={}x{}", kCellWidth, grid.columns, grid.rows);
    if (moving)
      graph = fmt::format("[0:v:0]split=2[pv][sv];[pv]scale=-2:'min(540,trunc(ih/2)*2)'[proxy_v];[sv]{}[sheet]",
                          cells);
    else
      graph = fmt::format("[0:v:0]{}[sheet]", cells);
  }
  if (facts->has_audio) {
    if (!graph.empty()) graph += ";";
    graph += moving ? "[0:a:0]asplit=2[proxy_a][sound]" : "[0:a:0]anull[sound]";
  }
  a.push_back("-filter_complex");
  a.push_back(graph);
  if (moving) {
    for (const char* w : {"-map", "[proxy_v]"}) a.push_back(w);
    if (facts->has_audio)
      for (const char* w : {"-map", "[proxy_a]", "-c:a", "aac", "-b:a", "128k"}) a.push_back(w);
    for (const char* w : {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                          "-force_key_frames", "expr:gte(t,n_forced*2)", "-movflags", "+faststart"})
      a.push_back(w);
    a.push_back(proxy.string());
  }
  if (facts->has_video) {
    for (const char* w : {"-map", "[sheet]", "-frames:v", "1", "-q:v", "4", "-update", "1"}) a.push_back(w);
    a.push_back(sheet.string());
  }
  if (facts->has_audio) {
    for (const char* w : {"-map", "[sound]", "-ac", "1", "-ar"}) a.push_back(w);
    a.push_back(number(SoundReading::kRate));
    for (const char* w : {"-c:a", "pcm_s16le", "-f", "s16le", "pipe:1"}) a.push_back(w);
  }

  SoundReading sound(facts->has_duration ? facts->duration_ms : 0);
  auto status = run_streaming(env.ffmpeg, a, ffmpeg_log, [&](std::string_view piece) { sound.take(piece); });
  if (!status) {
    log.error(status.error());
    return 1;
  }
  // Ended by a signal (as an out-of-memory kill ends it): stopped, not failed on the file.
  if (WIFSIGNALED(*status)) end_if_stopped(env.ffmpeg, {std::nullopt, WTERMSIG(*status)});
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    log.error(fmt::format("ffmpeg failed: {}", last_line(ffmpeg_log)), {{"path", file.string()}});
    return 1;
  }
  fs::remove(ffmpeg_log, ec);
  sound.finish();

  json::Value answer = json::Value::object();
  if (moving) answer["proxy"] = proxy.string();
  if (facts->has_video) {
    answer["thumbnails"] = sheet.string();
    answer["thumbnail_columns"] = grid.columns;
    answer["thumbnail_rows"] = grid.rows;
    answer["width"] = facts->width;
    answer["height"] = facts->height;
    answer["video_codec"] = facts->video_codec;
    const auto& rate = facts->average_rate ? facts->average_rate : facts->nominal_rate;
    if (moving && rate && rate->second != 0)
      answer["frame_rate"] = static_cast<double>(rate->first) / static_cast<double>(rate->second);
  }
  if (facts->has_duration) answer["duration_ms"] = facts->duration_ms;
  if (facts->has_audio) {
    answer["audio_codec"] = facts->audio_codec;
    answer["audio_channels"] = facts->audio_channels;
    answer["audio_sample_rate"] = facts->audio_sample_rate;
  }
  answer["size_bytes"] = facts->size_bytes;
  answer["peaks"] = sound.peaks();
  answer["beats_ms"] = sound.beats_ms();

  print(json::compact(answer) + "\n");
  return 0;
}

}  // namespace tolvo
