// What drawings leave beside their files, through tolvoclip-headless: the
// locks of renders that ended and the stretches of a run's drawing killed
// midway are gone after the next start; those of a drawing still running stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "library/options.hpp"
#include "offline_settings/settings.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

// Named, as the module's tests compile together and share helper names.
namespace stopped_drawings {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::value_of;
using namespace std::chrono_literals;

const auto kLong = testing_support::patience(240s);

// 30 s of moving colour and a tone.
fs::path make_recording(const fs::path& dir) {
  const fs::path out = dir / "talk.mp4";
  auto made = platform::run_to_end(
      {"ffmpeg",
       {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f", "lavfi",
        "-i", "sine=f=330:d=30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t",
        "30", out.string()},
       {},
       {},
       false});
  EXPECT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : made.error());
  return out;
}

// The names below `root` ending in `ending`.
std::vector<std::string> ending_in(const fs::path& root, std::string_view ending) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(ending)) out.push_back(it->path().lexically_relative(root).string());
  return out;
}

// A long plain clip, drawn in stretches on every core offered (its start
// between two pictures, as a stretched drawing asks).
Value stretched_options() {
  auto options = library::JobOptions::defaults();
  options.describe_clips = false;
  options.transcribe = false;
  options.clip_count = 1;
  options.aspect_ratios = {"9:16"};
  options.clip_ranges = {{2010, 26010}};
  return *json::to_value(options);
}

// A drawing running in another process: it holds its file's lock and has
// its stretches folder, until stopped.
struct RunningDrawing {
  explicit RunningDrawing(const fs::path& clips) {
    const std::string file = "clip-9-9x16.mp4";
    lock = clips / engine::protocol::drawing_lock_name(file);
    parts = clips / engine::protocol::drawing_parts_name(file, "0123456789ab");
    fs::create_directories(parts);
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the drawing took its lock";
    ::close(ready[0]);
  }
  ~RunningDrawing() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  fs::path lock, parts;
  pid_t pid = -1;
};

TEST(StoppedDrawings, TheNextStartRemovesTheirLocksAndStretches) {
  testing_support::TempDir dir;
  const fs::path data = dir.path() / "data";
  testing_support::install_models(data);
  // Every core drawing: the clip is drawn in stretches on any machine of two or more.
  auto settings = offline_settings::Settings::defaults(data);
  settings.profile = "performance";
  ASSERT_TRUE(offline_settings::store(settings, data));
  const fs::path source = make_recording(dir.path());
  const fs::path jobs = data / "jobs";

  std::optional<Headless> host(std::in_place, data);
  // Renders that ended: each left its file's lock.
  auto finished = testing_support::made_project(*host, "Drawn", source, stretched_options(), kLong);
  ASSERT_TRUE(finished);
  const std::string drawn = (*finished)["id"];
  for (const bool preview : {false, true})
    EXPECT_TRUE(value_of(host->call("render_clip", Value{{"id", drawn}, {"rank", 1}, {"preview", preview}}, kLong))
                    .is_string());
  EXPECT_EQ(ending_in(jobs, engine::protocol::kLockEnding).size(), 2u);

  // A run killed while its clip is drawn in stretches.
  const Value created = value_of(host->call(
      "create_project", Value{{"name", "Cut off"}, {"sourcePath", source.string()}, {"options", stretched_options()}}));
  const fs::path clips = fs::path(created["job"]["working_directory"].get<std::string>()) / engine::protocol::kClipsDir;
  const std::string cut_off = created["id"];
  const auto ended = [&] {
    for (const auto& line : host->lines())
      if (json::member(line, "event") == "job:finished" && line["payload"]["id"] == cut_off) return true;
    return false;
  };
  // Looked for until the run ends without one.
  bool stretching = false;
  for (const auto give_up = std::chrono::steady_clock::now() + kLong;
       !stretching && !ended() && std::chrono::steady_clock::now() < give_up;) {
    stretching = !ending_in(clips, engine::protocol::kPartsEnding).empty();
    if (!stretching) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(stretching) << "the run ended without drawing in stretches";
  host->signal(SIGKILL);
  host->finish();
  host.reset();
  ASSERT_FALSE(ending_in(clips, engine::protocol::kPartsEnding).empty()) << "the kill left the stretches";

  const RunningDrawing running(clips);
  Headless again(data);
  EXPECT_EQ(value_of(again.call("safe_mode")), false);
  EXPECT_EQ(ending_in(jobs, engine::protocol::kPartsEnding),
            std::vector<std::string>{running.parts.lexically_relative(jobs).string()});
  EXPECT_EQ(ending_in(jobs, engine::protocol::kLockEnding),
            std::vector<std::string>{running.lock.lexically_relative(jobs).string()});
}

}  // namespace stopped_drawings
