/*
 * Tests the project store through its public calls: real files are written in a temporary folder,
 * and the record, its backup and its timed checkpoints are then read back from disk. Most cases
 * use one fixture whose clock is set by hand, so that checkpoint names and the spacing between
 * them are exact. Faults are planted as files, folders or links in the places a save or load will
 * use. The crash test kills child processes in the middle of saving, and the concurrency tests run
 * threads against one shared library.
 */
#include "library/store.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "logging/log.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// A fixed start in milliseconds. Checkpoint files are named by the clock's reading, so expected
// names can be written as sums such as kStart + 1000.
constexpr std::uint64_t kStart = 1'700'000'000'000;

// Sorted, because directory iteration promises no order. Every entry is listed, so comparing the
// whole result also catches leftovers that a save should have cleared away.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The order of the members matters: they are built as declared, and `lib` needs `dir` and `clock`,
// as `project` does. The project exists in memory alone until a test saves it, so the first
// save_named is a true first save.
struct Store : ::testing::Test {
  TempDir dir;
  util::ManualClock clock{kStart};
  library::Library lib = *library::Library::open(dir / "library", clock);
  library::Project project = library::Project::create("Talk", "/videos/talk.mp4", library::JobOptions::defaults(),
                                                      dir / "jobs", clock);
  fs::path record() const { return lib.record_path(project.id); }
  fs::path folder() const { return record().parent_path(); }
  fs::path kept() const { return folder() / "checkpoints"; }

  // A failed ASSERT here returns from this helper but not from the calling test, which goes on
  // with its next line.
  void save_named(const std::string& name) {
    project.name = name;
    ASSERT_TRUE(lib.save(project));
  }
};

TEST_F(Store, FirstSaveLeavesOnlyTheRecordAndLaterSavesKeepCopies) {
  save_named("one");
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"project.json"}));
  // This text is what the second save must move to the backup and copy to the checkpoint, compared
  // byte for byte.
  const auto first = read_text(record());

  clock.advance(1000);
  save_named("two");
  EXPECT_EQ(read_text(lib.record_path(project.id).string() + ".backup"), first);
  // The checkpoint is named for the moment of the save that replaced the record, not for when its
  // contents were saved: the file at kStart + 1000 holds the text written at kStart.
  EXPECT_EQ(names_in(kept()), (std::vector<std::string>{std::to_string(kStart + 1000) + ".json"}));
  EXPECT_EQ(read_text(kept() / (std::to_string(kStart + 1000) + ".json")), first);
  const auto second = read_text(record());

  // One minute is below the checkpoint spacing, so the backup moves on to the second text while
  // the single checkpoint stays.
  clock.advance(60'000);
  save_named("three");
  EXPECT_EQ(read_text(library::backup_path(record())), second);
  EXPECT_EQ(names_in(kept()).size(), 1u);
  EXPECT_EQ(lib.load(project.id)->name, "three");
  EXPECT_FALSE(fs::exists(record().string() + ".partial"));
}

// A first save makes the project's folder, the owner's alone; a file in its
// place is an error of its own, and nothing is written.
TEST_F(Store, FirstSaveMakesTheFolderOrSaysWhyNot) {
  // The file stands exactly where the project's folder would go, so making the folder fails before
  // there is a place for the record.
  write_text(folder(), "not a folder");
  auto refused = lib.save(project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().action(), "create the project directory");
  EXPECT_EQ(refused.error().path(), folder().string());
  EXPECT_EQ(read_text(folder()), "not a folder");

  fs::remove(folder());
  save_named("made");
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(lib.load(project.id)->name, "made");
}

// Pins the exact limit. With the first checkpoint at kStart + 1, a save 599,999 ms later adds none
// and one 600,000 ms later adds the second. The interval runs from the newest checkpoint, not from
// the last save.
TEST_F(Store, CheckpointsAreSpacedByMoreThan599999Ms) {
  save_named("a");
  clock.advance(1);
  save_named("b");  // first checkpoint at kStart + 1
  const std::uint64_t first = kStart + 1;
  clock.set(first + 599'999);
  save_named("c");
  EXPECT_EQ(library::checkpoints(kept()).size(), 1u);
  clock.set(first + 600'000);
  save_named("d");
  auto now = library::checkpoints(kept());
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(library::checkpoint_at(now.back()), first + 600'000);
}

// The spacing is counted from the time in the newest checkpoint's file name, even when this
// library did not write that file. The planted name is 5,000,000 ms after the start, so a save
// 599,999 ms past that time still adds nothing and one at 600,000 ms does.
TEST_F(Store, CheckpointInTheFutureWaitsUntilTheClockPassesIt) {
  save_named("a");
  const std::uint64_t future = kStart + 5'000'000;
  write_text(kept() / (std::to_string(future) + ".json"), read_text(record()));
  clock.set(future + 599'999);
  save_named("b");
  EXPECT_EQ(library::checkpoints(kept()).size(), 1u);
  clock.set(future + 600'000);
  save_named("c");
  EXPECT_EQ(library::checkpoints(kept()).size(), 2u);
}

TEST_F(Store, PrunesToFiveAndLeavesForeignFilesAlone) {
  struct Case {
    int present;
  };
  for (Case c : {Case{4}, Case{5}, Case{7}}) {
    SCOPED_TRACE(c.present);
    // Each case starts without a folder, so save "a" is again a first save and makes no checkpoint
    // of its own. What save "b" finds is exactly what the loop plants.
    fs::remove_all(folder());
    save_named("a");
    for (int i = 0; i < c.present; ++i) write_text(kept() / (std::to_string(1000 + i) + ".json"), "{}");
    write_text(kept() / "notes.txt", "x");
    // The name ends in .json but its stem is not a whole number, so it must be neither counted
    // towards the five nor pruned.
    write_text(kept() / "12a.json", "x");
    clock.advance(600'000);
    save_named("b");
    auto left = library::checkpoints(kept());
    // The new checkpoint counts towards the five. With 4 present, all 5 stay and the oldest is
    // 1000; with 7 present there are 8, three go, and the oldest left is 1000 + 7 - 4 = 1003.
    ASSERT_EQ(left.size(), std::min(c.present + 1, 5));
    EXPECT_EQ(library::checkpoint_at(left.back()), clock.now_ms());
    // The oldest went first: the survivors are the newest of those present.
    EXPECT_EQ(library::checkpoint_at(left.front()), 1000u + static_cast<unsigned>(std::max(0, c.present - 4)));
    EXPECT_TRUE(fs::exists(kept() / "notes.txt"));
    EXPECT_TRUE(fs::exists(kept() / "12a.json"));
  }
}

// Pruning must wait for a successful copy, or a failing disk would wear away the old checkpoints
// one save at a time. The save itself still succeeds, since a checkpoint is an extra and not a
// condition of writing the record.
TEST_F(Store, FailedCheckpointCopyDeletesNothing) {
  save_named("a");
  for (int i = 0; i < 5; ++i) write_text(kept() / (std::to_string(1000 + i) + ".json"), "{}");
  clock.advance(600'000);
  // A folder with something in it holds the very name the next checkpoint needs, so no file can be
  // put there.
  fs::create_directories(kept() / (std::to_string(clock.now_ms()) + ".json" ) / "blocker");
  save_named("b");
  EXPECT_EQ(library::checkpoints(kept()).size(), 6u);  // five old ones plus the blocking folder's name
  EXPECT_EQ(lib.load(project.id)->name, "b");
}

// Three kinds of failure are tried against one snapshot of the record, the backup and the
// checkpoint names. A save must therefore find its failure before it moves or copies anything.
TEST_F(Store, FailedSaveLeavesTheOldRecordAndCopiesUnchanged) {
  save_named("a");
  clock.advance(1000);
  save_named("b");
  const auto before = std::tuple{read_text(record()), read_text(library::backup_path(record())), names_in(kept())};

  // A path that is not UTF-8 cannot be written.
  auto broken = project;
  broken.source_path = std::string("/videos/\xff\xfe.mp4");
  // More than 600,000 ms have now passed since the checkpoint, so one is due. A save that made it
  // before finding the bad path would show up as an extra name in the comparison.
  clock.advance(600'000);
  auto refused = lib.save(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), library::LibraryError::Kind::Corrupt);
  EXPECT_EQ(refused.error().text(), "the record at " + record().string() +
                                        " could not be read: path contains invalid UTF-8 characters");
  EXPECT_EQ((std::tuple{read_text(record()), read_text(library::backup_path(record())), names_in(kept())}), before);

  // A score that is not a number is written as null, which does not read back.
  auto unreadable = project;
  unreadable.clips.emplace_back().score = std::nan("");
  auto not_saved = lib.save(unreadable);
  ASSERT_FALSE(not_saved);
  EXPECT_EQ(not_saved.error().kind(), library::LibraryError::Kind::Corrupt);
  // The message names the exact field, which shows that the text was parsed again as a project
  // before it could replace the good record.
  EXPECT_NE(not_saved.error().text().find("invalid type: null, expected f64 at `clips[0].score`"), std::string::npos)
      << not_saved.error().text();
  EXPECT_EQ((std::tuple{read_text(record()), read_text(library::backup_path(record())), names_in(kept())}), before);

  // A partial file that cannot be written (as on a full disk), with a
  // checkpoint due: the backup and the checkpoints stay as they were.
  fs::create_directories(record().string() + ".partial/x");
  project.name = "c";
  clock.advance(600'000);
  auto failed = lib.save(project);
  EXPECT_EQ((std::tuple{read_text(record()), read_text(library::backup_path(record())), names_in(kept())}), before);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), library::LibraryError::Kind::Io);
  EXPECT_EQ(failed.error().action(), "write the record");
  EXPECT_EQ(failed.error().path(), record().string() + ".partial");
  EXPECT_TRUE(failed.error().text().starts_with("could not write the record " + record().string() + ".partial: "));
  EXPECT_EQ(lib.load(project.id)->name, "b");
}

// Compares inode numbers, since equal contents alone would not tell a moved file from a copied
// one. The backup keeps the old record's inode, while the checkpoint has another, so a later write
// through one cannot alter the other.
TEST_F(Store, BackupIsTheReplacedFileAndTheCheckpointACopyOfItsOwn) {
  save_named("a");
  struct stat old {};
  ASSERT_EQ(::stat(record().c_str(), &old), 0);
  clock.advance(1000);
  save_named("b");
  struct stat backup {}, checkpoint {};
  ASSERT_EQ(::stat(library::backup_path(record()).c_str(), &backup), 0);
  ASSERT_EQ(::stat(library::checkpoints(kept()).back().c_str(), &checkpoint), 0);
  EXPECT_EQ(backup.st_ino, old.st_ino);
  EXPECT_NE(checkpoint.st_ino, old.st_ino);
  EXPECT_EQ(read_text(library::checkpoints(kept()).back()), read_text(library::backup_path(record())));
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"checkpoints", "project.json", "project.json.backup"}));

  // A spare name left behind by an interrupted save is taken over, never written through.
  const auto spare = util::partial_path(library::backup_path(record()));
  const auto elsewhere = dir / "elsewhere.json";
  write_text(elsewhere, "not a record");
  // A hard link makes the spare name and elsewhere.json one file. Opening the spare and writing
  // into it would change elsewhere.json too, so its unchanged text shows that the old name was
  // dropped first.
  ASSERT_EQ(::link(elsewhere.c_str(), spare.c_str()), 0);
  const auto replaced = read_text(record());
  save_named("c");
  EXPECT_EQ(read_text(library::backup_path(record())), replaced);
  EXPECT_EQ(read_text(elsewhere), "not a record");
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"checkpoints", "project.json", "project.json.backup"}));
}

// A child saves one project in a loop and is killed at random moments: every
// kept file stays readable and the project reads after each kill.
TEST(StoreCrash, KilledSavesLeaveEveryCopyReadable) {
  TempDir dir;
  auto lib = *library::Library::open(dir / "library");
  auto project = library::Project::create("Crash", "/videos/crash.mp4", library::JobOptions::defaults(), dir / "jobs");
  // Forty clips make the record longer, which gives a kill more chance to land in the middle of a
  // write.
  for (int c = 0; c < 40; ++c) {
    library::Clip clip;
    clip.rank = static_cast<std::uint64_t>(c + 1);
    clip.title = "Clip " + std::to_string(c);
    project.clips.push_back(clip);
  }
  ASSERT_TRUE(lib.save(project));
  const auto record = lib.record_path(project.id);
  std::mt19937 random(std::random_device{}());
  for (int kills = 0; kills < 300; ++kills) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A checkpoint is due on every save, so pruning runs too.
      util::ManualClock clock(library::now_ms() + static_cast<std::uint64_t>(kills) * 100'000'000);
      // The child opens a library of its own: after a fork only the calling thread exists in the
      // child, so a library inherited from the parent would lack any thread it had started.
      auto own = *library::Library::open(dir / "library", clock);
      // The loop has no end, so the child never runs on into the parent's checks or the test's
      // clean-up; the kill is what stops it.
      for (std::uint64_t n = 0;; ++n) {
        clock.advance(600'001);
        project.job.processing_ms = n;
        (void)own.save(project);
      }
    }
    // Waits between 0 and 19,999 microseconds, so kills fall at different stages, from the opening
    // of the library to the middle of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child to be gone means nothing is still writing when the files are checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(lib.read_exactly(record)) << "kill " << kills;
    // There may be no backup yet: the parent saved once, and a child killed early may not have
    // replaced that record.
    if (fs::exists(library::backup_path(record))) {
      ASSERT_TRUE(lib.read_exactly(library::backup_path(record))) << "kill " << kills;
    }
    for (const auto& kept : library::checkpoints(record.parent_path() / "checkpoints"))
      ASSERT_TRUE(lib.read_exactly(kept)) << kept << " after kill " << kills;
    ASSERT_TRUE(lib.load(project.id)) << "kill " << kills;
  }
}

// The order of fallback is the backup, then the checkpoint, then the record's own error. The third
// save comes 1000 ms after the checkpoint, too soon for another, so the two copies hold different
// names and the loaded name tells which was used.
TEST_F(Store, DamagedRecordIsReadFromTheKeptCopies) {
  save_named("first");
  clock.advance(1000);
  save_named("second");  // checkpoint holds "first"
  clock.advance(1000);
  save_named("third");  // backup holds "second"
  const std::string broken = "{\"id\": ";

  struct Case {
    bool backup_ok;
    bool checkpoint_ok;
    std::optional<std::string> expected;  // none: the record's own error
  };
  // The cases build on each other: files broken in one stay broken in the next, so the copies fail
  // one after another.
  for (Case c : {Case{true, true, "second"}, Case{false, true, "first"}, Case{false, false, std::nullopt}}) {
    logging::Capture capture;
    write_text(record(), broken);
    if (!c.backup_ok) write_text(library::backup_path(record()), broken);
    if (!c.checkpoint_ok) write_text(library::checkpoints(kept()).back(), broken);
    auto loaded = lib.load(project.id);
    if (c.expected) {
      ASSERT_TRUE(loaded) << loaded.error().text();
      EXPECT_EQ(loaded->name, *c.expected);
      ASSERT_TRUE(capture.contains("the project record could not be read, so a kept copy was opened instead"));
      auto rec = capture.records().back();
      EXPECT_EQ(rec.field("path"), record().string());
      EXPECT_EQ(rec.target, "tolvo::library");
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind(), library::LibraryError::Kind::Corrupt);
      // When all the copies fail too, the error must name the record itself, not the last copy
      // tried.
      EXPECT_EQ(loaded.error().path(), record());
    }
    EXPECT_EQ(read_text(record()), broken);  // reading writes nothing
  }
}

// At the first load the name "b" is already lost and "a" comes from the backup. The next save puts
// the broken text in the backup's place, after which "a" is left in the checkpoint made by the
// second save.
TEST_F(Store, NextSaveReplacesABrokenRecordAndBacksItUp) {
  save_named("a");
  clock.advance(1000);
  save_named("b");
  write_text(record(), "not json");
  ASSERT_EQ(lib.load(project.id)->name, "a");
  save_named("c");
  EXPECT_EQ(read_text(library::backup_path(record())), "not json");
  EXPECT_EQ(lib.load(project.id)->name, "c");
}

// A missing record means that the project was removed, while a damaged one calls for a kept copy.
// Falling back here would bring removed projects back, so load reports not found, list leaves it
// out and nothing is logged.
TEST_F(Store, MissingRecordIsNotFoundEvenWithABackup) {
  save_named("a");
  clock.advance(1000);
  save_named("b");
  fs::remove(record());
  logging::Capture capture;
  auto loaded = lib.load(project.id);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "That project is no longer in your library.");
  EXPECT_TRUE(lib.list()->empty());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(Store, ListIsNewestFirstAndSkipsWhatIsNotARecord) {
  std::vector<library::Project> made;
  // The times are neither rising nor falling, so the expected 300, 200, 100 cannot come from the
  // order of saving or its reverse.
  for (std::uint64_t at : {300u, 100u, 200u}) {
    clock.set(at);
    made.push_back(library::Project::create("p" + std::to_string(at), "/v.mp4", library::JobOptions::defaults(),
                                            dir / "jobs", clock));
    ASSERT_TRUE(lib.save(made.back()));
  }
  fs::create_directories(lib.root() / "empty-folder");
  write_text(lib.root() / "stray.txt", "x");
  write_text(lib.root() / "bad" / "project.json", "[");
  logging::Capture capture;
  auto listed = lib.list();
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"p300", "p200", "p100"}));
  EXPECT_TRUE(capture.contains("skipping an unreadable record"));
}

TEST_F(Store, OpenAndListErrors) {
  auto empty = library::Library::open(dir / "fresh" / "nested", clock);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->list()->empty());
  fs::remove_all(dir / "fresh");
  // A root that has vanished since opening is an error, not an empty list, so that a lost folder
  // does not look like a library without projects.
  auto missing = empty->list();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("could not read the library directory " +
                                                 (dir / "fresh" / "nested").string() + ": "));
  write_text(dir / "file", "x");
  auto blocked = library::Library::open(dir / "file" / "lib", clock);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().action(), "create the library directory");
}

// A folder may be deleted when it lies within one of the work folders set here. Each case gives a
// working and a source folder; a refusal of one must not stop the other, nor the removal of the
// project's own folder.
TEST_F(Store, RemoveAndDiscardStayInsideTheApplicationFolders) {
  const auto jobs = dir / "jobs", sources = dir / "sources", media = dir / "media";
  lib.set_work_folders({jobs, sources, media});
  save_named("a");
  const auto working = jobs / "w1", source = sources / project.id.to_string();
  const auto outside = dir / "precious";
  write_text(working / "f", "x");
  write_text(source / "f", "x");
  write_text(outside / "f", "x");
  write_text(dir / "clips" / "1.mp4", "x");
  fs::create_symlink(outside, jobs / "sneaky");

  struct Case {
    fs::path working, source;
    bool working_removed, source_removed;  // a missing folder counts as removed
    const char* warning;
  };
  // The third case tries a link inside the jobs folder that leads out, and a path that begins with
  // the jobs folder but climbs out through "..": comparing the leading text would accept both. The
  // fourth names the jobs folder itself, which must stay, and a source that does not exist.
  const Case cases[] = {
      {working, source, true, true, nullptr},
      {outside, source, false, true, "refusing to remove a directory outside the application's folders"},
      {jobs / "sneaky", jobs / ".." / ".." / dir.path().filename() / "precious", false, false,
       "refusing to remove a directory outside the application's folders"},
      {jobs, dir / "missing", false, true, "refusing to remove a directory outside the application's folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.working.string());
    // The discard in the case before removed the project and perhaps its folders, so they are made
    // again.
    save_named("a");
    write_text(working / "f", "x");
    write_text(source / "f", "x");
    logging::Capture capture;
    ASSERT_TRUE(lib.discard(project.id, c.working, c.source, {dir / "clips" / "1.mp4", dir / "clips" / "gone.mp4"}));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(fs::exists(c.working), !c.working_removed);
    EXPECT_EQ(fs::exists(c.source), !c.source_removed);
    EXPECT_TRUE(fs::exists(outside / "f"));
    // Discarding reports a clip that still exists but leaves it in place; the second path given,
    // gone.mp4, has no file.
    EXPECT_TRUE(fs::exists(dir / "clips" / "1.mp4"));
    EXPECT_TRUE(capture.contains("a clip outlived the project it belonged to and was left in place"));
    if (c.warning) {
      EXPECT_TRUE(capture.contains(c.warning));
    }
    EXPECT_FALSE(capture.contains("could not remove a directory"));
  }
  EXPECT_TRUE(lib.remove(project.id));  // already gone
}

// The texts are compared in full, including the system's error number. An empty `debug` means that
// form is not checked, and the id is parsed from capitals but must print in small letters.
TEST(LibraryErrorText, DisplayAndDebugForms) {
  const auto id = *util::Uuid::parse("6F1C2A4E-2B0A-4C47-9B53-1F0F1A2B3C4D");
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  struct Case {
    library::LibraryError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {library::LibraryError::io("/lib/p", "remove the project", missing),
       "could not remove the project /lib/p: No such file or directory (os error 2)",
       "Io { path: \"/lib/p\", action: \"remove the project\", source: \"No such file or directory (os error 2)\" }"},
      {library::LibraryError::corrupt("/lib/p/project.json", "expected value at line 1 column 1"),
       "the record at /lib/p/project.json could not be read: expected value at line 1 column 1",
       "Corrupt { path: \"/lib/p/project.json\", source: \"expected value at line 1 column 1\" }"},
      {library::LibraryError::not_found(id), "That project is no longer in your library.",
       "NotFound(6f1c2a4e-2b0a-4c47-9b53-1f0f1a2b3c4d)"},
      // A path that is not UTF-8 is shown with replacement characters, so the
      // text can always be answered as JSON.
      {library::LibraryError::io(std::string("/lib/\xff\xfe"), "read the library directory", missing),
       "could not read the library directory /lib/\uFFFD\uFFFD: No such file or directory (os error 2)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_TRUE(util::is_valid_utf8(c.error.text()));
    if (!c.debug.empty()) {
      EXPECT_EQ(c.error.debug(), c.debug);
    }
  }
}

// The stem must fit an unsigned 64-bit number: the largest value is taken, and one more gives none
// instead of wrapping round to 0. A leading plus and leading zeros are accepted; a minus sign, a
// bare plus and an extension in capitals are not.
TEST(StoreHelpers, CheckpointNames) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> at;
  };
  const Case cases[] = {
      {"1712345678901.json", 1712345678901u}, {"+7.json", 7u},  {"007.json", 7u},
      {"18446744073709551615.json", UINT64_MAX}, {"18446744073709551616.json", std::nullopt},
      {"12a.json", std::nullopt},             {"12.JSON", std::nullopt}, {"12.json.bak", std::nullopt},
      {".json", std::nullopt},                {"-1.json", std::nullopt}, {"+.json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(library::checkpoint_at(fs::path("/x/checkpoints") / c.name), c.at) << c.name;
}

// A link counts as the length of the path it holds. Following `link` would add 100,000 bytes, and
// following `loop` would lead back to the parent folder and round again; the plain files give 10 +
// 5 = 15.
TEST(StoreHelpers, DirectorySizeCountsLinksByThemselves) {
  TempDir dir;
  EXPECT_EQ(library::directory_size(dir / "missing"), 0u);
  write_text(dir / "big", std::string(100'000, 'x'));
  write_text(dir / "d" / "a", std::string(10, 'x'));
  write_text(dir / "d" / "e" / "b", std::string(5, 'x'));
  fs::create_symlink(dir / "big", dir / "d" / "link");
  fs::create_directory_symlink(dir.path(), dir / "d" / "loop");
  const auto link_size = fs::read_symlink(dir / "d" / "link").native().size();
  const auto loop_size = fs::read_symlink(dir / "d" / "loop").native().size();
  EXPECT_EQ(library::directory_size(dir / "d"), 15 + link_size + loop_size);
}

TEST(StoreConcurrency, ConcurrentSavesNeverLeaveAnUnreadableRecord) {
  TempDir dir;
  auto lib = *library::Library::open(dir / "library");
  auto base = library::Project::create("race", "/v.mp4", library::JobOptions::defaults(), dir / "jobs");
  ASSERT_TRUE(lib.save(base));
  constexpr int kSaves = 1500;
  std::atomic<bool> done{false};
  // Counts failed saves as well as failed reads, so one check at the end covers all three threads.
  std::atomic<int> unreadable{0};
  auto writer = [&](int who) {
    auto p = base;
    for (int i = 0; i < kSaves; ++i) {
      // Different lengths, so a mixed file would not parse.
      p.name = std::string(static_cast<std::size_t>(1 + (i * 7 + who * 13) % 200), who ? 'b' : 'a');
      if (!lib.save(p)) ++unreadable;
    }
  };
  std::thread reader([&] {
    while (!done) {
      if (!lib.read_exactly(lib.record_path(base.id))) ++unreadable;
    }
  });
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  // Set once both writers have ended; the reader loops until it sees this, so joining it earlier
  // would never return.
  done = true;
  reader.join();
  EXPECT_EQ(unreadable, 0);
  EXPECT_TRUE(lib.read_exactly(lib.record_path(base.id)));
  EXPECT_TRUE(lib.read_exactly(library::backup_path(lib.record_path(base.id))));
  EXPECT_FALSE(fs::exists(lib.record_path(base.id).string() + ".partial"));
}

// Both threads read, add one and write back the same record. If two updates could read the same
// value, one step would be lost and the total would fall short of 2 * 200 = 400.
TEST(StoreConcurrency, UpdateSerialisesReadModifyWrite) {
  TempDir dir;
  auto lib = *library::Library::open(dir / "library");
  auto base = library::Project::create("count", "/v.mp4", library::JobOptions::defaults(), dir / "jobs");
  ASSERT_TRUE(lib.save(base));
  constexpr int kEach = 200;
  auto bump = [&] {
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(lib.update(base.id, [](library::Project& p) -> std::expected<void, std::string> {
        ++p.job.processing_ms;
        return {};
      }));
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(lib.load(base.id)->job.processing_ms, 2u * kEach);

  // An error returned by the change function is handed back in its own words, and the new name it
  // had already set on the project is not saved.
  auto refused = lib.update(base.id, [](library::Project& p) -> std::expected<void, std::string> {
    p.name = "changed";
    return std::unexpected("No.");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "No.");
  EXPECT_EQ(lib.load(base.id)->name, "count");
  auto missing = lib.update(util::Uuid::random_v4(), [](library::Project&) -> std::expected<void, std::string> {
    return {};
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "That project is no longer in your library.");
}

}  // namespace
