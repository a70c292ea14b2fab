// Every kind of write the application makes, on a disk with no room left:
// each answer is the application's own sentence for a full disk, naming no
// path and carrying neither the system's nor the store's words, and what was
// saved before stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/media_files.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"
#include "util/failure.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using namespace std::chrono_literals;

// A host whose data folder is a small disk of its own: a tmpfs mounted in a
// mount namespace of the host's alone (so it goes when the host does), the
// folder `prepared` copied onto it. Empty when no such disk can be made here.
std::optional<fs::path> host_on_small_disk(const fs::path& dir, const fs::path& prepared) {
  fs::create_directories(dir / "disk");
  auto tried = platform::run_to_end({"unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                                 "mount -t tmpfs -o size=1m none \"$0\"", (dir / "disk").string()},
                                     {}, {}, false});
  if (!tried || tried->status.code != 0) return std::nullopt;
  const auto program = dir / "host-on-small-disk";
  testing_support::write_text(
      program, "#!/bin/sh\nexec unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=8m,mode=0700 "
               "tolvo-small-disk \"$0\" && cp -a \"$1/.\" \"$0/\" && exec \"$2\" \"$0/data\"' '" +
                   (dir / "disk").string() + "' '" + prepared.string() + "' '" +
                   (testing_support::bin_dir() / "tolvoclip-headless").string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Fills the disk the host sees at `folder` until it takes no byte more.
bool fill(pid_t host, const fs::path& folder) {
  const fs::path seen = fs::path("/proc") / std::to_string(host) / "root" / folder.relative_path();
  const int fd = ::open((seen / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(65536, '\0');
  for (std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{1}})
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
  struct statvfs st {};
  return ::statvfs(seen.c_str(), &st) == 0 && st.f_bavail == 0;
}

TEST(HeadlessFullDisk, EveryKindOfWriteSaysTheDiskIsFullAndKeepsWhatWasSaved) {
  testing_support::TempDir dir;
  // The recordings are on another disk; only the data folder is full.
  const auto video = media::testing::Files::get()["video.mp4"];
  const auto recording = dir.path() / "talk.mp4";
  auto made = platform::run_to_end({"ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                               "testsrc2=size=320x240:rate=15:duration=12", "-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset",
                                               "ultrafast", "-c:a", "aac", "-shortest", recording.string()},
                                    {}, {}, false});
  ASSERT_TRUE(made && made->status.success());
  const auto prepared = dir.path() / "prepared";
  testing_support::install_models(prepared / "data");
  auto project = library::Project::create("Talk", recording, library::JobOptions::defaults(), dir.path() / "disk" / "data" / "jobs");
  project.job.state = state::JobState::completed;  // not run: it stands for a finished project
  ASSERT_TRUE(library::Library::open(prepared / "data" / "library")->save(project));
  const std::string id = project.id.to_string();

  const auto program = host_on_small_disk(dir.path(), prepared);
  if (!program) GTEST_SKIP() << "no tmpfs can be mounted here";
  Headless host(dir.path() / "disk" / "data", {}, *program);
  // Saved while there was room: these must outlast the failures.
  for (const auto& [command, args] :
       {std::pair{"save_account_preferences", Value{{"changes", {{"theme", "dark"}}}}},
        std::pair{"remember_correction", Value{{"heard", "tolvoclip"}, {"meant", "TolvoClip"}}}}) {
    const auto saved = host.call(command, args);
    ASSERT_EQ(saved["ok"], true) << command << ": " << saved.dump() << "\n" << host.log();
  }
  ASSERT_TRUE(fill(host.pid(), dir.path() / "disk")) << host.log();

  const std::pair<const char*, Value> writes[] = {
      {"create_project", Value{{"name", "Full"}, {"sourcePath", recording.string()}}},
      {"save_recovery_copy", Value{{"id", id}}},
      {"set_uploads_clips", Value{{"id", id}, {"uploads", false}}},
      {"import_media_file", Value{{"id", id}, {"path", video.string()}}},
      {"offline_import_library", Value{{"path", video.string()}}},
      {"save_account_preferences", Value{{"changes", {{"theme", "light"}}}}},
      {"save_media_folder", Value{{"name", "Trips"}}},
      {"save_template", Value{{"fields", {{"name", "Mine"}}}}},
      {"remember_correction", Value{{"heard", "clipper"}, {"meant", "TolvoClip"}}},
      {"set_cookie_browser", Value{{"browser", "firefox"}}},
  };
  const std::string full = util::failure_sentence(util::FailureKind::disk_full);
  for (const auto& [command, args] : writes) {
    const auto answer = host.call(command, args, testing_support::patience(60s));
    EXPECT_EQ(answer["ok"], false) << command << ": " << answer.dump();
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error, full) << command << "\n" << host.log();
    for (const char* words : {"/", "os error", "disk I/O", "database", "SQLITE", "No space"})
      EXPECT_EQ(error.find(words), std::string::npos) << command << ": " << error;
  }
  // Nothing acknowledged was lost: with room made again, all of it is there.
  const fs::path disk = fs::path("/proc") / std::to_string(host.pid()) / "root" / (dir.path() / "disk").relative_path();
  ASSERT_TRUE(fs::remove(disk / "filler"));
  const auto preferences = host.call("account_preferences");
  EXPECT_EQ(json::member(json::member(preferences, "value"), "theme"), "dark") << preferences.dump();
  const auto vocabulary = host.call("list_vocabulary");
  EXPECT_NE(json::compact(vocabulary).find("tolvoclip"), std::string::npos) << vocabulary.dump();
  EXPECT_TRUE(library::Library::open(disk / "data" / "library")->load(project.id));
}

}  // namespace
