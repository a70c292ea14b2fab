/*
 * Tests project moves mostly from the outside: each case lays out folders, stores settings whose
 * previous_projects names the old root and projects the new one, and lets start carry out the
 * move. The results are then read back from the folders, the stored settings, the journal and the
 * library. The kill test runs its starts in child processes, so that SIGKILL ends the start and
 * not the test. The other cases run in the test process and cover a conflict, a change of mind and
 * the paths kept inside a record.
 */
#include "offline_settings/project_move.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "library/row_index.hpp"
#include "library/store.hpp"
#include "offline_settings/commands.hpp"
#include "offline_settings/settings.hpp"
#include "repository/local.hpp"
#include "testing/temp_dir.hpp"
#include "util/random.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 200;
// Counts only kills that hit a start still running, so the loop may need more rounds than this; it
// gives up after 4 * 100 = 400.
constexpr int kKills = 100;

// Answers 0 when stat fails, so compare only paths known to exist.
dev_t device_of(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Two folders on different file systems: two tmpfs mounted for the test
// (needs root), else the test's folder and one in /dev/shm when that is a
// file system of its own. Empty when neither works.
class TwoFileSystems {
 public:
  // Declare this after the TempDir that holds its base: locals are destroyed in reverse order, so
  // the mounts go before the folder beneath them.
  explicit TwoFileSystems(const fs::path& base) {
    const fs::path a = base / "a", b = base / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    if (::mount("tolvo-test", a.c_str(), "tmpfs", 0, "size=256m,mode=0700") == 0) {
      mounted_.push_back(a);
      if (::mount("tolvo-test", b.c_str(), "tmpfs", 0, "size=256m,mode=0700") == 0) {
        mounted_.push_back(b);
        near_ = a;
        far_ = b;
        return;
      }
    }
    // Reached also when only the first mount worked. `a` is then covered by a tmpfs, so `b`, still
    // on the base file system, serves as the near side.
    const fs::path shm = "/dev/shm";
    if (fs::is_directory(shm) && device_of(shm) != device_of(b)) {
      near_ = b;
      // /dev/shm is shared by the whole machine, so a random name keeps runs at the same time
      // apart. This folder lies outside the TempDir and has to be removed separately.
      far_ = shm / ("tolvo-move-" + util::random_hex(6));
      fs::create_directories(far_);
      removed_ = far_;
    }
  }
  ~TwoFileSystems() {
    std::error_code ec;
    // MNT_DETACH takes the mount out of the tree even if something still has a file open on it.
    for (const auto& point : mounted_) ::umount2(point.c_str(), MNT_DETACH);
    if (!removed_.empty()) fs::remove_all(removed_, ec);
  }
  const fs::path& near() const { return near_; }
  const fs::path& far() const { return far_; }

 private:
  fs::path near_, far_, removed_;
  std::vector<fs::path> mounted_;
};

// Runs `body` in a child process; answers its wait status. `started`, when
// given, learns the child's id once the child is about to run the body.
int in_child(const std::function<int()>& body, const std::function<void(pid_t)>& started = {}) {
  // The pipe is a starting signal: the parent blocks in read until the child has written its byte,
  // so a delay in `started` is not used up by the fork.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    ::close(ready[1]);
    // The _exit below runs no destructors, so the child's copies of the TempDir and the mounts
    // leave the parent's folders alone.
    std::fflush(nullptr);
    ::_exit(body());
  }
  ::close(ready[1]);
  char byte;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  if (started) started(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status: 0 means a normal exit with code 0, and -1 is returned above when
  // no pipe could be made.
  return status;
}

// A plain start, then every project must be listed once and load; the
// settings must name the folder the library opened, with no move pending.
int start_and_check(const fs::path& app, const fs::path& from, const fs::path& to, const std::set<std::string>& ids) {
  // Made to run as a child's body: each failed check has its own exit code, so the code alone
  // tells which one failed. The first start here also finishes whatever an interrupted one left
  // undone.
  EngineFolders folders;
  auto settings = start(app, folders);
  if (!settings) return std::fprintf(stderr, "start failed: %s\n", settings.error().c_str()), 10;
  if (settings->projects != to) return std::fprintf(stderr, "the library opens %s\n", settings->projects.c_str()), 11;
  auto stored = Settings::load(app);
  if (!stored || stored->projects != to || stored->previous_projects)
    return std::fprintf(stderr, "the stored settings name another folder or a pending move\n"), 12;
  auto library = library::Library::open(settings->projects);
  if (!library) return std::fprintf(stderr, "library: %s\n", library.error().text().c_str()), 13;
  auto listed = library->list();
  if (!listed) return std::fprintf(stderr, "list: %s\n", listed.error().text().c_str()), 14;
  // A multiset keeps duplicates: 200 projects with one listed twice give 201 seen but 200
  // distinct, which the size comparison catches and a plain set would hide.
  std::multiset<std::string> seen;
  for (const auto& p : *listed) seen.insert(p.id.to_string());
  if (seen.size() != ids.size() || std::set<std::string>(seen.begin(), seen.end()) != ids)
    return std::fprintf(stderr, "listed %zu projects (%zu distinct) of %zu\n", seen.size(),
                        std::set<std::string>(seen.begin(), seen.end()).size(), ids.size()),
           15;
  if (!project_folders(from).empty()) return std::fprintf(stderr, "projects left in the old folder\n"), 18;
  // Staging copies begin with a dot, so a hidden entry other than the library's own index folder
  // is a leftover of the move.
  for (const auto& entry : fs::directory_iterator(to))
    if (entry.path().filename().string().front() == '.' && entry.path().filename() != library::row_index::kFolderName)
      return std::fprintf(stderr, "left in the new folder: %s\n", entry.path().c_str()), 19;
  if (fs::exists(journal_path(app))) return std::fprintf(stderr, "the journal stays\n"), 20;
  return 0;
}

// A start that moves the projects folder to another file system is killed
// at random moments; a plain start afterwards lists every project once.
TEST(ProjectMove, KilledAtAnyMomentTheNextStartFinishesIt) {
  testing_support::TempDir dir;
  TwoFileSystems disks(dir.path());
  if (disks.far().empty()) GTEST_SKIP() << "no second file system: mounting a tmpfs failed and /dev/shm is not one";
  const fs::path app = disks.near() / "app", from = disks.near() / "library", to = disks.far() / "projects",
                 made = disks.near() / "made";

  // The projects, once: each with a record, its backup and a checkpoint.
  std::set<std::string> ids;
  // The child's return codes 1 to 3 tell whether opening, the first save or the second save
  // failed; the second save changes the name so that a record is already there to replace.
  ASSERT_EQ(in_child([&] {
              auto lib = library::Library::open(made);
              if (!lib) return 1;
              for (int i = 0; i < kProjects; ++i) {
                auto p = library::Project::create("Talk " + std::to_string(i), "/videos/talk.mp4",
                                                  library::JobOptions::defaults(), dir / "jobs");
                if (!lib->save(p)) return 2;
                p.name += " (renamed)";
                if (!lib->save(p)) return 3;
              }
              lib->write_index();
              return 0;
            }),
            0);
  ids = std::set<std::string>();
  // The ids were created in the child's memory, which the parent doesn't share, so they are read
  // back from the folder names.
  for (const auto& name : project_folders(made)) ids.insert(name);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kProjects));

  fs::rename(made, from);

  // Each round moves the projects the other way: from `from` to `to`, then back.
  fs::path source = from, destination = to;
  auto pend = [&] {
    Settings pending = Settings::defaults(app);
    pending.projects = destination;
    pending.previous_projects = source;
    ASSERT_TRUE(store(pending, app));
  };
  auto run_start = [&] {
    EngineFolders folders;
    return start(app, folders) ? 0 : 1;
  };
  auto check = [&] { return in_child([&] { return start_and_check(app, source, destination, ids); }); };

  // How long an uncut move takes, for where the kills land.
  pend();
  auto began = Clock::now();
  ASSERT_EQ(in_child(run_start), 0);
  // The floor of one millisecond keeps the range for the kill times from shrinking to nothing on a
  // very fast run.
  const auto whole = std::max<Clock::duration>(Clock::now() - began, std::chrono::milliseconds(1));
  ASSERT_EQ(check(), 0);

  int kills = 0, rounds = 0;
  while (kills < kKills && rounds < 4 * kKills) {
    ++rounds;
    // The check at the end of the last round left every project in `destination`, which therefore
    // becomes the source of this one.
    std::swap(source, destination);
    pend();
    // The delay is a share of the uncut time in thousandths: with 400 ms for a whole move, a draw
    // of 450 kills after 180 ms.
    const auto at = whole * util::random_below(900) / 1000;
    // The callback runs before waitpid, so a child that has already ended is still a zombie and
    // its id can't belong to another process when the signal is sent.
    int status = in_child(run_start, [&](pid_t pid) {
      std::this_thread::sleep_for(at);
      ::kill(pid, SIGKILL);
    });
    // A start that finished before the signal exits normally; its round is still checked but does
    // not count as a kill.
    if (WIFSIGNALED(status)) ++kills;
    // Checked after every round, since the next one needs a completed move to start from. A
    // failure prints the raw status, so exit code 11 shows as 11 * 256 = 2816.
    int checked = check();
    ASSERT_TRUE(WIFEXITED(checked) && WEXITSTATUS(checked) == 0)
        << "after a kill at " << std::chrono::duration_cast<std::chrono::microseconds>(at).count() << " us of "
        << std::chrono::duration_cast<std::chrono::microseconds>(whole).count() << " us: the check ended with "
        << checked;
  }
  EXPECT_GE(kills, kKills) << "kills that landed before the start ended, in " << rounds << " rounds";
}

// A project folder with its record, backup and a checkpoint.
void project_at(const fs::path& root, const std::string& id, const std::string& record) {
  // Backup and checkpoint depend only on the id, so two copies of one project can differ in the
  // record alone.
  testing_support::write_text(root / id / "project.json", record);
  testing_support::write_text(root / id / "project.json.backup", "backup of " + id);
  testing_support::write_text(root / id / "checkpoints" / "1000.json", "checkpoint of " + id);
}

// Sorted as project_folders sorts, so `first` is the project a move takes first.
std::pair<std::string, std::string> two_ids() {
  auto a = util::Uuid::random_v4().to_string(), b = util::Uuid::random_v4().to_string();
  return a < b ? std::pair{a, b} : std::pair{b, a};
}

TEST(ProjectMove, AFailedMoveBringsBackWhatItMoved) {
  testing_support::TempDir dir;
  const auto [first, second] = two_ids();  // moved in this order
  project_at(dir / "old", first, "first");
  project_at(dir / "old", second, "second");
  // The conflict sits on the second project, so the first has already moved when merge meets two
  // different records and stops. That makes the way back worth testing.
  testing_support::write_text(dir / "new" / second / "project.json", "someone else's");
  Settings s = Settings::defaults(dir / "app");
  s.projects = dir / "new";
  s.previous_projects = dir / "old";
  ASSERT_TRUE(store(s, dir / "app"));
  EngineFolders folders;
  auto started = start(dir / "app", folders);
  // A failed move must not fail the start: the application still opens, on the old folder.
  ASSERT_TRUE(started);
  EXPECT_EQ(started->projects, dir / "old") << "the folder that holds every project";
  for (const auto& id : {first, second})
    EXPECT_EQ(testing_support::read_text(dir / "old" / id / "project.json"), id == first ? "first" : "second");
  EXPECT_FALSE(fs::exists(dir / "new" / first));
  // The record that caused the conflict must come through both the attempt and the return
  // unchanged.
  EXPECT_EQ(testing_support::read_text(dir / "new" / second / "project.json"), "someone else's");
  EXPECT_FALSE(fs::exists(journal_path(dir / "app")));
  // The journal is gone but the setting stays, so the wish to move outlives the failed attempt.
  EXPECT_EQ(Settings::load(dir / "app")->previous_projects, dir / "old") << "the move is tried again next start";
}

TEST(ProjectMove, ChoosingTheOldFolderAgainBringsBackWhatWasMoved) {
  testing_support::TempDir dir;
  const fs::path app = dir / "app";
  const auto [first, second] = two_ids();
  // A move cut off after its first project, whose return failed too.
  project_at(dir / "new", first, "first");
  project_at(dir / "old", second, "second");
  // This project is in the new folder but not in the journal below, which is what marks it as not
  // part of the move.
  project_at(dir / "new", util::Uuid::random_v4().to_string(), "there before");
  Settings s = Settings::defaults(app);
  s.projects = dir / "new";
  s.previous_projects = dir / "old";
  ASSERT_TRUE(store(s, app));
  // Written by hand in place of an interrupted start. It names both projects, although only the
  // first has reached the new folder.
  ASSERT_TRUE(write_journal({dir / "old", dir / "new", {first, second}}, app));

  SaveContext context;
  context.work_pending = []() -> std::expected<bool, std::string> { return false; };
  context.project_ids = []() -> std::expected<std::vector<util::Uuid>, std::string> { return std::vector<util::Uuid>{}; };
  context.record_path = [&](const util::Uuid& id) { return dir / "old" / id.to_string() / "project.json"; };
  // The user's choice as the screen would send it: the old folder again, and no previous folder.
  // The save has to work out by itself that projects wait in the new one.
  Settings back = s;
  back.projects = dir / "old";
  back.previous_projects.reset();
  auto saved = offline_save_settings(back, app, context);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(Settings::load(app)->previous_projects, dir / "new") << "what was moved comes back at the next start";

  EngineFolders folders;
  auto started = start(app, folders);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->projects, dir / "old");
  // `first` came back and `second` never left. The order is certain because project_folders sorts
  // and two_ids gives the smaller id first.
  EXPECT_EQ(project_folders(dir / "old"), (std::vector<std::string>{first, second}));
  EXPECT_EQ(project_folders(dir / "new").size(), 1u) << "a project that was there before stays";
  EXPECT_FALSE(Settings::load(app)->previous_projects);
  EXPECT_FALSE(fs::exists(journal_path(app)));
}

// A record holds full paths to its clips and media. Those inside the project's folder must follow
// it to the new root, while those elsewhere must stay as they are.
TEST(ProjectMove, AMovedProjectStillFindsTheFilesInItsFolder) {
  testing_support::TempDir dir;
  TwoFileSystems two(dir.path());
  struct Way {
    std::string what;
    fs::path from, to;
  };
  // The two ways reach different code: a plain rename within one file system, and copy, flush and
  // remove across two. The second is left out when no other file system is available.
  std::vector<Way> ways = {{"within one file system", dir / "old", dir / "new"}};
  if (!two.far().empty()) ways.push_back({"to another file system", two.near() / "old", two.far() / "new"});
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    // Each way gets its own application folder, so settings stored for the first can't affect the
    // second.
    const fs::path app = dir / ("app " + way.what);
    auto before = library::Library::open(way.from);
    ASSERT_TRUE(before);
    auto project = library::Project::create("Talk", dir / "talk.mp4", library::JobOptions::defaults(), dir / "jobs");
    const fs::path inside = before->record_path(project.id).parent_path();
    // A clip and a media item in the project's folder, and a clip in its
    // work folder, which stays where it is.
    testing_support::write_text(inside / "clips" / "one.mp4", "clip in its folder");
    testing_support::write_text(inside / "media" / "voice.wav", "voice");
    testing_support::write_text(project.job.working_directory / "clips" / "two.mp4", "clip in the work folder");
    library::Clip one;
    one.rank = 1;
    one.aspect_ratio = library::vertical();
    one.path = inside / "clips" / "one.mp4";
    // Starts as a copy of `one`, so the clips differ only in rank and in lying inside or outside
    // the project's folder.
    library::Clip other = one;
    other.rank = 2;
    other.path = project.job.working_directory / "clips" / "two.mp4";
    project.clips = {one, other};
    library::ProjectMedia voice;
    voice.id = util::Uuid::random_v4();
    voice.kind = "audio";
    voice.name = "voice.wav";
    voice.path = (inside / "media" / "voice.wav").string();
    project.media = {voice};
    // Saved while the project is still under the old root, so the paths handed to the record are
    // the old ones.
    ASSERT_TRUE(before->save(project));

    Settings s = Settings::defaults(app);
    s.previous_projects = way.from;
    s.projects = way.to;
    ASSERT_TRUE(store(s, app));
    EngineFolders folders;
    auto started = start(app, folders);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->projects, way.to);
    // Without this, a path still pointing into the old folder could go on working and hide a
    // missing change.
    EXPECT_FALSE(fs::exists(inside));

    auto after = library::Library::open(way.to);
    ASSERT_TRUE(after);
    // Loaded through a library opened on the new root, so the paths checked below are those the
    // application would get after the move.
    auto moved = after->load(project.id);
    ASSERT_TRUE(moved);
    const fs::path there = after->record_path(project.id).parent_path();
    ASSERT_EQ(moved->clips.size(), 2u);
    ASSERT_EQ(moved->media.size(), 1u);
    EXPECT_EQ(moved->clips[0].path, there / "clips" / "one.mp4");
    // Reading the file as well shows that the new path leads to the moved content and is not
    // merely spelled correctly.
    EXPECT_EQ(testing_support::read_text(moved->clips[0].path), "clip in its folder");
    EXPECT_EQ(moved->media[0].path, (there / "media" / "voice.wav").string());
    EXPECT_EQ(testing_support::read_text(moved->media[0].path), "voice");
    // The work folder is not under the old root, so this path must come back exactly as it was
    // saved.
    EXPECT_EQ(moved->clips[1].path, other.path);
    EXPECT_EQ(testing_support::read_text(moved->clips[1].path), "clip in the work folder");
  }
}

}  // namespace
}  // namespace offline_settings
