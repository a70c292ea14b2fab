/*
 * Drives the listing, restoring and copying out of a project's kept copies against a real library
 * in a temporary folder. The fixture saves one project under changing names at hand-set clock
 * times, so a name tells which save a copy came from. The tests then add files by hand or shift
 * modification times, call the library, and compare its answers, the files on disk and the events
 * that reached the recording sink.
 */
#include "library/recovery.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using library::PointKind;
using testing_support::read_text;
using testing_support::write_text;

// Member order matters: `lib` and `project` are built from `dir` and `clock`, so those two must be
// constructed first.
struct Recovery : ::testing::Test {
  testing_support::TempDir dir;
  util::ManualClock clock{1'700'000'000'000};
  library::Library lib = *library::Library::open(dir / "library", clock);
  library::Project project =
      library::Project::create("Talk", "/v.mp4", library::JobOptions::defaults(), dir / "jobs", clock);
  events::RecordingSink sink;

  fs::path record() const { return lib.record_path(project.id); }
  fs::path kept() const { return record().parent_path() / "checkpoints"; }
  // The clock is set before the save because a checkpoint is named by the time of the save that
  // replaced the record, not by the time its own content was saved.
  void save_named(const std::string& name, std::uint64_t at) {
    clock.set(at);
    project.name = name;
    ASSERT_TRUE(lib.save(project));
  }
  // Goes through the system clock because the file clock's epoch need not be 1970.
  void set_mtime(const fs::path& p, std::uint64_t ms) {
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                               std::chrono::milliseconds(ms))));
  }
  json::Answer restore(std::uint64_t at_ms) { return library::restore_recovery_point(lib, sink, project.id, at_ms); }
};

TEST_F(Recovery, ListsEveryReadableCopyNewestFirst) {
  save_named("one", 1'000'000);
  save_named("two", 2'000'000);  // checkpoint 2000000 holds "one"
  save_named("three", 3'000'000);  // checkpoint 3000000 holds "two"; backup holds "two"
  // Copies of the current record, "three", under names that try the filter: a time, a plain word,
  // an upper-case extension and another extension. The last two must stay out of the list.
  write_text(kept() / "1712345678901.json", read_text(record()));
  write_text(kept() / "notes.json", read_text(record()));
  write_text(kept() / "old.JSON", read_text(record()));
  write_text(kept() / "1712345678901.bak", read_text(record()));
  write_text(kept() / "5.json", "not a record");
  // The record, its backup and "notes.json" have no time in their names, so their points take the
  // file's modification time.
  set_mtime(record(), 9'000'000'000'000);
  set_mtime(library::backup_path(record()), 8'000'000'000'000);
  set_mtime(kept() / "notes.json", 4'000'000);
  set_mtime(kept() / "1712345678901.json", 1'000);  // the name decides

  auto points = library::points(record());
  std::vector<std::tuple<PointKind, std::uint64_t, std::string>> got;
  for (const auto& p : points) got.emplace_back(p.kind, p.at_ms, p.name);
  EXPECT_EQ(got, (std::vector<std::tuple<PointKind, std::uint64_t, std::string>>{
                     {PointKind::current, 9'000'000'000'000, "three"},
                     {PointKind::backup, 8'000'000'000'000, "two"},
                     {PointKind::checkpoint, 1712345678901, "three"},
                     {PointKind::checkpoint, 4'000'000, "three"},
                     {PointKind::checkpoint, 3'000'000, "two"},
                     {PointKind::checkpoint, 2'000'000, "one"},
                 }));

  auto answer = library::recovery_points(lib, sink, project.id);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], Value::parse(R"({"kind":"current","at_ms":9000000000000,"name":"three","clips":0,"job":"queued"})"));
  EXPECT_EQ(*library::recovery_points(lib, sink, util::Uuid::random_v4()), Value::array());
}

TEST_F(Recovery, EqualTimesKeepKindOrderAndEmptyBackupIsLeftOut) {
  save_named("one", 1'000'000);
  save_named("two", 2'000'000);
  for (auto p : {record(), library::backup_path(record())}) set_mtime(p, 5'000'000);
  auto points = library::points(record());
  // The first save had nothing to replace, so two saves leave one checkpoint beside the record and
  // its backup.
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].kind, PointKind::current);
  EXPECT_EQ(points[1].kind, PointKind::backup);
  write_text(library::backup_path(record()), "");
  EXPECT_EQ(library::points(record()).size(), 2u);
}

TEST_F(Recovery, RestoreSavesTheChosenCopyAndCanBeUndone) {
  save_named("one", 1'000'000);
  save_named("two", 2'000'000);
  const auto backup_at = library::described(PointKind::backup, library::backup_path(record()))->at_ms;
  const auto current_at = library::described(PointKind::current, record())->at_ms;

  // The current record's own time is refused just like a time that matches nothing. If both files
  // carry the same millisecond, that time also names the backup and a restore would succeed, hence
  // the skip.
  for (std::uint64_t bad : {current_at, std::uint64_t{42}}) {
    if (bad == backup_at) continue;
    auto refused = restore(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), library::kNoSuchPoint);
  }
  EXPECT_TRUE(sink.events().empty());

  auto restored = restore(backup_at);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ((*restored)["name"], "one");
  EXPECT_EQ(lib.load(project.id)->name, "one");
  auto emitted = sink.named("project:changed");
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].payload, *restored);

  // The former record is the new backup; restoring it brings it back.
  EXPECT_EQ(library::read(library::backup_path(record()))->name, "two");
  set_mtime(library::backup_path(record()), 7'777'777);
  ASSERT_TRUE(restore(7'777'777));
  EXPECT_EQ(lib.load(project.id)->name, "two");

  // By checkpoint time.
  ASSERT_TRUE(restore(2'000'000));
  // The clock still stands at 2'000'000, yet the checkpoint of that name must hold "one" after the
  // two restores before this one.
  EXPECT_EQ(lib.load(project.id)->name, "one");
}

TEST_F(Recovery, RestoreNeverWritesAnotherProjectsCopy) {
  save_named("mine", 1'000'000);
  auto stranger = library::Project::create("theirs", "/v.mp4", library::JobOptions::defaults(), dir / "jobs", clock);
  write_text(kept() / "5000000.json", *library::to_pretty(stranger));
  auto refused = restore(5'000'000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), library::kNoSuchPoint);
  // The id inside the copy, not the folder it lies in, tells whose record it is, so the refusal
  // must come before anything is written under that id.
  EXPECT_FALSE(fs::exists(lib.record_path(stranger.id)));
  EXPECT_EQ(lib.load(project.id)->name, "mine");
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(Recovery, SafeNames) {
  struct Case {
    const char* name;
    const char* safe;
  };
  // Trimming drops spaces but not hyphens: blanks alone end as "project", while "///" stays "---".
  // The no-break space is two bytes in UTF-8 yet gives one hyphen, so replacement goes by
  // character.
  const Case cases[] = {
      {"Talk: Q&A / 2024", "Talk- Q-A - 2024"}, {"   ", "project"},  {"///", "---"},
      {"Café ٣ 日本", "Café ٣ 日本"},            {"a\tb", "a-b"},      {"a\u00a0b", "a-b"},
      {"  x  ", "x"},                            {"..", "--"},
  };
  for (const auto& c : cases) EXPECT_EQ(library::safe_name(c.name), c.safe) << c.name;
}

TEST_F(Recovery, SaveCopyWritesThePrettyRecord) {
  save_named("Talk: Q&A / 2024", 1'234);
  const auto app = dir / "app";
  auto written = library::save_recovery_copy(lib, app, project.id);
  ASSERT_TRUE(written) << written.error();
  const fs::path path = written->get<std::string>();
  EXPECT_EQ(path, app / "copies" / "Talk- Q-A - 2024 1234.json");
  EXPECT_EQ(read_text(path), *library::to_pretty(project));
  EXPECT_TRUE(sink.events().empty());

  EXPECT_EQ(library::save_recovery_copy(lib, std::unexpected("no app data folder"), project.id).error(),
            "no app data folder");
  auto other = util::Uuid::random_v4();
  EXPECT_EQ(library::save_recovery_copy(lib, app, other).error(),
            "That project is no longer in your library.");
  // A plain file where the app folder should be makes creating `copies` beneath it fail.
  write_text(dir / "blocked", "x");
  auto blocked = library::save_recovery_copy(lib, dir / "blocked", project.id);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("could not make the folder for the copy " + (dir / "blocked" / "copies").string()));
}

}  // namespace
