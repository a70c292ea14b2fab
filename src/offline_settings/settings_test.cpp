/*
 * Runs the settings code and the save command against a real local store below a temporary folder,
 * so each check can compare what a call answers with what it left in the store and on disk. The
 * base fixture writes a raw "processing" value and reads it back, past the typed loads, which lets
 * a test plant damaged records. The derived fixture adds the context a save asks about pending
 * work and project records; its callbacks read fixture members, so a test sets those members
 * before it saves. Free-standing tests cover the thread table and the clean-up of write checks,
 * the latter with kills, clock waits and a full disk.
 */
#include "offline_settings/settings.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commands/table.hpp"
#include "logging/log.hpp"
#include "offline_settings/commands.hpp"
#include "offline_settings/project_move.hpp"
#include "offline_settings/write_check.hpp"
#include "repository/local.hpp"
#include "testing/full_disk.hpp"
#include "testing/temp_dir.hpp"
#include "util/os_error.hpp"
#include "util/random.hpp"
#include "util/uuid.hpp"

namespace offline_settings {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

class SettingsTest : public ::testing::Test {
 protected:
  // One level below the temporary folder, so a test can put folders inside the data folder (app()
  // / "library") as well as beside it (dir / "old"). The folder itself is not made here; "no store
  // yet" is the starting state of each test.
  fs::path app() const { return dir.path() / "app"; }

  // Stores a raw "processing" value.
  void put(const json::Value& processing) {
    // account_client makes the store when there is none, so this works in a fresh folder. A failed
    // ASSERT returns from put alone; the calling test runs on.
    auto repo = repository::local::account_client(app());
    ASSERT_TRUE(repo) << repo.error();
    ASSERT_TRUE(repo->save("preferences", json::Value{{"processing", processing}}));
  }
  // Goes round Settings::load, so it shows keys exactly as saved, damaged ones included. It also
  // makes a missing store, and answers null when nothing was saved; call it only after checks that
  // depend on there being no store.
  json::Value stored() {
    return json::member(*repository::local::account_client(app())->get("preferences", {}), "processing");
  }
  // The same conversion that store() uses, so put(record(s)) leaves what store(s, app()) would.
  json::Value record(const Settings& s) { return *json::to_value(s); }

  // GoogleTest builds a new fixture for each test, so no test sees another's store. As a base
  // member it is ready before SaveSettingsTest sets root_in_use from it.
  testing_support::TempDir dir;
};

TEST_F(SettingsTest, DefaultsWhenNothingOrNullIsStored) {
  auto expected = Settings::defaults(app());
  EXPECT_EQ(expected.workspace, app());
  EXPECT_EQ(expected.projects, app() / "library");
  EXPECT_EQ(expected.cache, app() / "models");
  EXPECT_EQ(expected.temp, app() / "temporary");
  EXPECT_EQ(expected.exports, app() / "exports");
  EXPECT_EQ(expected.profile, "balanced");
  EXPECT_EQ(expected.custom_threads, 1u);
  EXPECT_FALSE(expected.previous_projects);
  // Runs before put() makes a store, so this load meets no store at all; the load after
  // put(nullptr) meets a store whose member is null. Both must end in the defaults.
  EXPECT_EQ(Settings::load(app()), expected);
  put(nullptr);
  EXPECT_EQ(Settings::load(app()), expected);
}

TEST_F(SettingsTest, FoldersStoredInAnEarlierPlaceOfTheDataFolderAreReadInItsPresentOne) {
  // As stored by the data folder at "/was/there/app", copied here since.
  const fs::path mine = dir.path() / "mine";
  // "temporary" is left out on purpose, to show that a folder missing from the copy keeps its
  // stored name. "mine" lies outside the earlier data folder and must stay as it is, although
  // app() / "exports" exists too.
  for (const fs::path& folder : {app() / "library", app() / "models", app() / "exports", mine}) fs::create_directories(folder);
  auto stored = Settings::defaults("/was/there/app");
  // The trailing slash is part of the case: a path ending in "models/" is not equal to one ending
  // in "models", and the expected result below has none.
  stored.cache = "/was/there/app/models/";
  stored.temp = "/was/there/app/temporary";  // not in the copy: kept as named
  stored.exports = mine;
  stored.previous_projects = "/was/there/app/library";
  put(record(stored));
  auto expected = stored;
  expected.workspace = app();
  expected.projects = app() / "library";
  expected.cache = app() / "models";
  expected.previous_projects = app() / "library";
  EXPECT_EQ(Settings::load(app()), expected);
  EXPECT_EQ(Settings::load_for_repair(app()), expected);
  // A damaged record is read in the present place as far as it can be read.
  auto damaged = record(stored);
  // A number where text belongs makes the strict read fail, so load_for_repair goes key by key.
  // The folders must still be placed on that path, and the profile falls back to "balanced", which
  // is also what the record held before.
  damaged["profile"] = 5;
  put(damaged);
  auto repaired = expected;
  repaired.profile = "balanced";
  EXPECT_EQ(Settings::load_for_repair(app()), repaired);
}

TEST_F(SettingsTest, StrictReadingNamesTheProblem) {
  json::Value full = record(Settings::defaults("/data"));
  struct Case {
    std::function<void(json::Value&)> change;
    std::optional<std::string> error_names;
  };
  // The last two cases must load. A missing previous_projects is allowed because the field is
  // optional, and an unknown key is passed over. An unknown profile or a relative folder is also
  // read as it stands: those rules are applied when saving, not when loading.
  const Case cases[] = {
      {[](json::Value& v) { v.erase("profile"); }, "profile"},
      {[](json::Value& v) { v.erase("workspace"); }, "workspace"},
      {[](json::Value& v) { v["custom_threads"] = -1; }, "custom_threads"},
      {[](json::Value& v) { v["custom_threads"] = 1.5; }, "custom_threads"},
      {[](json::Value& v) { v["cache"] = 3; }, "cache"},
      {[](json::Value& v) { v.erase("previous_projects"); v["extra"] = true; }, std::nullopt},
      {[](json::Value& v) { v["profile"] = "turbo"; v["temp"] = "relative"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy of the full record, so an error can come from that one change
    // alone.
    json::Value v = full;
    c.change(v);
    put(v);
    auto loaded = Settings::load(app());
    if (c.error_names) {
      ASSERT_FALSE(loaded) << json::compact(v);
      EXPECT_NE(loaded.error().find(*c.error_names), std::string::npos) << loaded.error();
    } else {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_FALSE(loaded->previous_projects);
    }
  }
}

TEST(Threads, TableForSeveralMachines) {
  struct Case {
    std::size_t online;
    std::string profile;
    std::uint64_t custom;
    std::size_t threads;
  };
  // Worked by hand: eco on 10 gives 10 / 4 = 2, and on 3 gives 0, raised to 1. Custom 0 becomes 1
  // and custom 64 is cut to the 10 online. "Turbo" is no known profile and gets the balanced half,
  // 5. Zero processors online count as one.
  const Case cases[] = {
      {10, "performance", 1, 10}, {10, "balanced", 1, 5}, {10, "eco", 1, 2},   {10, "custom", 0, 1},
      {10, "custom", 4, 4},       {10, "custom", 64, 10}, {10, "Turbo", 1, 5}, {3, "balanced", 1, 1},
      {3, "eco", 1, 1},           {3, "performance", 1, 3}, {1, "performance", 1, 1}, {1, "custom", 8, 1},
      {1, "balanced", 1, 1},      {0, "performance", 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(threads_for(c.profile, c.custom, c.online), c.threads) << c.online << " " << c.profile << " " << c.custom;
  Settings s = Settings::defaults("/x");
  // The result depends on the machine that runs the test, so only the lower bound can be checked.
  EXPECT_GE(s.threads(), 1u);
}

TEST_F(SettingsTest, ApplyCreatesFoldersInOrderAndStopsAtTheFirstFailure) {
  Settings s = Settings::defaults(dir / "w");
  s.projects = dir / "p";
  s.cache = dir / "c";
  s.temp = dir / "t";
  write_text(dir / "blocker", "");
  // Exports is fourth in apply's order, after projects, cache and temp and before jobs and
  // sources. A folder below a plain file cannot be made, so the first three must exist afterwards
  // and jobs must not.
  s.exports = dir / "blocker" / "exports";
  EngineFolders folders;
  auto applied = s.apply(folders);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "Not a directory (os error 20)") << "the system's text alone";
  EXPECT_TRUE(fs::is_directory(dir / "p"));
  EXPECT_TRUE(fs::is_directory(dir / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "t"));
  EXPECT_FALSE(fs::exists(dir / "w" / "jobs"));
  // The engine folders are assigned before any folder is made, so they are filled in even though
  // apply failed.
  EXPECT_EQ(folders.work, dir / "w" / "jobs");
  EXPECT_EQ(folders.sources, dir / "w" / "sources");
  EXPECT_EQ(folders.models, dir / "c");

  // Applying again with a usable exports folder must get past the three folders that already exist
  // and go on to the jobs and sources folders.
  s.exports = dir / "e";
  ASSERT_TRUE(s.apply(folders));
  EXPECT_TRUE(fs::is_directory(dir / "w" / "sources"));
}

// A project folder with its record, backup and a checkpoint.
void make_project(const fs::path& root, const std::string& id, const std::string& record) {
  // The tests rely on write_text making the missing parent folders, so this line also makes the
  // project's folder. The three files let a test tell a move of the whole folder from a move of
  // the record alone.
  write_text(root / id / "project.json", record);
  write_text(root / id / "project.json.backup", "backup of " + id);
  write_text(root / id / "checkpoints" / "1000.json", "checkpoint of " + id);
}

TEST_F(SettingsTest, MigrationMovesWholeProjectFolders) {
  // The names are random, so either project may come first in name order, and so either may be the
  // one whose destination folder already exists.
  const std::string a = util::Uuid::random_v4().to_string(), b = util::Uuid::random_v4().to_string();
  make_project(dir / "old", a, "record a");
  make_project(dir / "old", b, "record b");
  fs::create_directories(dir / "new" / b);  // left by the save's destination test
  write_text(dir / "old" / "notes.txt", "not a project");

  Settings s = Settings::defaults(app());
  s.projects = dir / "new";
  s.previous_projects = dir / "old";
  // Nothing was put in the store before this call, so the values read from stored() below were
  // written by the migration itself, once the move was done.
  ASSERT_TRUE(s.migrate_projects(app()));
  for (const auto& id : {a, b}) {
    EXPECT_EQ(read_text(dir / "new" / id / "project.json"), "record " + std::string(id == a ? "a" : "b"));
    EXPECT_EQ(read_text(dir / "new" / id / "project.json.backup"), "backup of " + id);
    EXPECT_EQ(read_text(dir / "new" / id / "checkpoints" / "1000.json"), "checkpoint of " + id);
    EXPECT_FALSE(fs::exists(dir / "old" / id));
  }
  EXPECT_TRUE(fs::exists(dir / "old" / "notes.txt"));
  EXPECT_FALSE(s.previous_projects);
  EXPECT_EQ(stored()["previous_projects"], nullptr);
  EXPECT_EQ(stored()["projects"], (dir / "new").string());
}

TEST_F(SettingsTest, MigrationIntoTheSameFolderMovesNothing) {
  const std::string a = util::Uuid::random_v4().to_string();
  make_project(dir / "lib", a, "record");
  Settings s = Settings::defaults(app());
  s.projects = dir / "lib";
  // tidy() turns "/lib//" into "/lib", so the two spellings compare equal as text and no move is
  // started.
  s.previous_projects = dir.path().string() + "/lib//";
  // An unchanged write time shows the record was not written anew; the content alone could not
  // tell.
  auto before = fs::last_write_time(dir / "lib" / a / "project.json");
  ASSERT_TRUE(s.migrate_projects(app()));
  EXPECT_EQ(fs::last_write_time(dir / "lib" / a / "project.json"), before);
  EXPECT_FALSE(s.previous_projects);
  // Although nothing moves, the cleared record must still be stored, or each later start would
  // find a pending move again.
  EXPECT_EQ(stored()["previous_projects"], nullptr);
}

TEST_F(SettingsTest, MigrationStopsAtADifferentRecordAndKeepsThePendingMove) {
  const std::string a = util::Uuid::random_v4().to_string();
  make_project(dir / "old", a, "mine");
  // The same project id with other content on the destination side: neither copy may overwrite the
  // other.
  write_text(dir / "new" / a / "project.json", "someone else's");
  Settings s = Settings::defaults(app());
  s.projects = dir / "new";
  s.previous_projects = dir / "old";
  // The pending move has to be in the store first. A failed migration returns before it stores
  // anything, so this record remains and asks for the move again at the next start.
  put(record(s));
  auto moved = s.migrate_projects(app());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), kDifferentRecord);
  EXPECT_EQ(read_text(dir / "new" / a / "project.json"), "someone else's");
  EXPECT_EQ(read_text(dir / "old" / a / "project.json"), "mine");
  EXPECT_EQ(stored()["previous_projects"], (dir / "old").string());
}

TEST_F(SettingsTest, StartFallsBackWithoutLosingTheStoredRecord) {
  struct Case {
    std::string name;
    std::function<json::Value()> stored;
    std::string warning;
  };
  write_text(dir / "gone", "");  // a folder below a file can never be made
  // The two cases fail at different steps of start. The first lacks the folder keys, so the strict
  // load refuses it; the second loads well and fails in apply, which then runs a second time with
  // the defaults.
  const Case cases[] = {
      {"unreadable", [] { return json::Value{{"profile", "eco"}}; }, "processing settings could not be read; using the defaults for this start"},
      {"unusable folder",
       [&] {
         Settings s = Settings::defaults(app());
         s.exports = dir / "gone" / "exports";
         return record(s);
       },
       "processing settings could not be applied; using the defaults for this start"},
  };
  for (const auto& c : cases) {
    put(c.stored());
    // Opened after put() and renewed in each round, so a warning found below comes from this
    // round's start.
    logging::Capture capture;
    EngineFolders folders;
    auto started = start(app(), folders);
    ASSERT_TRUE(started) << c.name << ": " << started.error();
    EXPECT_EQ(*started, Settings::defaults(app())) << c.name;
    EXPECT_EQ(folders.work, app() / "jobs");
    EXPECT_TRUE(fs::is_directory(app() / "exports"));
    EXPECT_TRUE(capture.contains(c.warning)) << c.name;
    EXPECT_EQ(stored(), repository::local::sorted(c.stored())) << c.name << ": the stored record stays for repair";
  }
}

TEST_F(SettingsTest, StartKeepsThePreviousProjectsFolderWhenTheMoveFails) {
  const std::string a = util::Uuid::random_v4().to_string();
  make_project(dir / "old", a, "mine");
  write_text(dir / "new" / a / "project.json", "other");
  Settings s = Settings::defaults(app());
  s.projects = dir / "new";
  s.previous_projects = dir / "old";
  put(record(s));
  EngineFolders folders;
  logging::Capture capture;
  auto started = start(app(), folders);
  ASSERT_TRUE(started);
  // The settings in use differ from the stored ones here: this run works in the old folder, where
  // the project still is, while the store keeps naming the new one with the move pending.
  EXPECT_EQ(started->projects, dir / "old");
  EXPECT_TRUE(capture.contains("projects could not be moved to the new folder; keeping the previous one for this start"));
  EXPECT_EQ(stored()["previous_projects"], (dir / "old").string());
}

class SaveSettingsTest : public SettingsTest {
 protected:
  // The callbacks capture the fixture and read its members when called, so changing busy, ids or
  // root_in_use between two saves takes effect at the next one.
  SaveSettingsTest() {
    context.work_pending = [this]() -> std::expected<bool, std::string> { return busy; };
    context.project_ids = [this]() -> std::expected<std::vector<util::Uuid>, std::string> { return ids; };
    context.record_path = [this](const util::Uuid& id) { return root_in_use / id.to_string() / "project.json"; };
  }
  // Five folders outside app(), none of them made here, so whatever appears in them comes from the
  // save. Custom with 0 threads is a value a save accepts and stores unchanged; threads_for later
  // counts it as 1.
  Settings wanted() {
    Settings s;
    s.workspace = dir / "ws";
    s.projects = dir / "lib";
    s.cache = dir / "cache";
    s.temp = dir / "tmp";
    s.exports = dir / "exp";
    s.profile = "custom";
    s.custom_threads = 0;
    return s;
  }
  // The settings go to JSON and back first, so the command gets a record as the reader builds it.
  json::Answer save(const Settings& s) {
    return offline_save_settings(*json::from_value<Settings>(record(s)), app(), context);
  }

  SaveContext context;
  bool busy = false;
  std::vector<util::Uuid> ids;
  // Used by record_path alone, so it matters once ids is not empty. It does not change which
  // projects folder the stored settings name; a test that needs both to agree sets this to app() /
  // "library".
  fs::path root_in_use = dir / "lib";
};

TEST_F(SaveSettingsTest, ShowsDefaultsThenStoresTheRecord) {
  auto shown = offline_settings::offline_settings(app());
  ASSERT_TRUE(shown);
  // Comparing the whole text also fixes the order of the keys, which is that of the json::Fields
  // list, and that an absent previous_projects is written as null.
  EXPECT_EQ(json::compact(*shown),
            fmt::format(R"({{"previous_projects":null,"workspace":"{0}","projects":"{0}/library","cache":"{0}/models","temp":"{0}/temporary","exports":"{0}/exports","profile":"balanced","custom_threads":1}})",
                        app().string()));
  Settings s = wanted();
  // A previous folder sent by the caller must not be taken over; the save works it out from the
  // stored settings, as the last check shows.
  s.previous_projects = "/ignored";
  s.projects = app() / "library";  // the folder in use, unchanged
  // The save inside the message runs only if the first one failed, because the assertion evaluates
  // its text on failure.
  ASSERT_TRUE(save(s)) << save(s).error();
  auto loaded = Settings::load(app());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->custom_threads, 0u);
  EXPECT_FALSE(loaded->previous_projects) << "an unchanged projects folder leaves nothing to move";
}

TEST_F(SaveSettingsTest, PendingMoveNamesTheFolderInUse) {
  root_in_use = app() / "library";
  for (int i = 0; i < 3; ++i) {
    ids.push_back(util::Uuid::random_v4());
    write_text(root_in_use / ids.back().to_string() / "project.json", "record " + std::to_string(i));
  }
  Settings first = wanted();
  // This makes the new projects folder exist before the save, so the listing below can be exact:
  // one file, and no write check or project folder beside it.
  write_text(first.projects / "notes.txt", "the user's own");
  ASSERT_TRUE(save(first));
  EXPECT_EQ(Settings::load(app())->previous_projects, app() / "library");
  // The new folder is as it was until the move: no folder per project, no record.
  std::vector<std::string> there;
  for (const auto& entry : fs::directory_iterator(first.projects)) there.push_back(entry.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"notes.txt"});

  Settings second = wanted();
  second.projects = dir / "lib2";
  ASSERT_TRUE(save(second));
  // No start ran between the saves, so no project has left app() / "library". Naming the first
  // choice, dir / "lib", would make the later move look in a folder without projects.
  EXPECT_EQ(Settings::load(app())->previous_projects, app() / "library") << "still the folder in use";

  Settings back = wanted();
  // The trailing slash shows that the return is recognised by same_folder's rules and not by equal
  // text.
  back.projects = app().string() + "/library/";
  ASSERT_TRUE(save(back));
  EXPECT_FALSE(Settings::load(app())->previous_projects) << "back to the folder in use: nothing to move";
}

TEST_F(SaveSettingsTest, Refusals) {
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    bool busy;
    std::string expected;
  };
  // The first case breaks two rules at once, pending work and an unsupported profile, so its
  // expected answer fixes which is checked first. The last one, "library/../", comes down to the
  // data folder once normalised, so comparing the raw text would let it through.
  const Case cases[] = {
      {"queued work first", [](Settings& s) { s.profile = "Balanced"; }, true, std::string(kQueuedWork)},
      {"capitalised profile", [](Settings& s) { s.profile = "Balanced"; }, false, std::string(kUnsupportedProfile)},
      {"spaced profile", [](Settings& s) { s.profile = " eco"; }, false, std::string(kUnsupportedProfile)},
      {"tilde", [](Settings& s) { s.cache = "~/models"; }, false, std::string(kAbsoluteFolders)},
      {"relative projects", [](Settings& s) { s.projects = "lib"; }, false, std::string(kAbsoluteFolders)},
      {"empty", [](Settings& s) { s.exports = ""; }, false, std::string(kAbsoluteFolders)},
      {"more threads than the machine has", [](Settings& s) { s.custom_threads = online_threads() + 1; }, false,
       too_many_threads(online_threads())},
      {"a hundred thousand threads", [](Settings& s) { s.custom_threads = 100000; }, false,
       too_many_threads(online_threads())},
      {"the data folder as the projects folder", [this](Settings& s) { s.projects = app(); }, false,
       std::string(kOwnDataFolder)},
      {"the data folder written another way", [this](Settings& s) { s.projects = app() / "library" / ".." / ""; },
       false, std::string(kOwnDataFolder)},
  };
  for (const auto& c : cases) {
    Settings s = wanted();
    c.change(s);
    busy = c.busy;
    auto answer = save(s);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.expected) << c.name;
    EXPECT_EQ(stored(), nullptr) << c.name << ": nothing stored";
  }
  EXPECT_FALSE(fs::exists(dir / "ws")) << "every folder is checked before any is made";
  // Leaving the argument out is refused while the arguments are read, before the command runs, and
  // the text must name both the argument and the command.
  auto missing = commands::read_arguments(*commands::find_command("offline_save_settings"), json::Value::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("invalid args `settings` for command `offline_save_settings`"), std::string::npos);
}

TEST_F(SaveSettingsTest, EveryThreadOfTheMachineCanBeChosen) {
  Settings s = wanted();
  // The limit itself is allowed; one more is refused in the Refusals test. Together they pin the
  // bound.
  s.custom_threads = online_threads();
  ASSERT_TRUE(save(s));
  EXPECT_EQ(stored()["custom_threads"], online_threads());
}

// Every write check a save's folders hold, anywhere under `root`.
std::vector<fs::path> write_checks_under(const fs::path& root) {
  std::vector<fs::path> found;
  // Matches by prefix alone, which is wider than what the clean-up removes, so leftovers with
  // unexpected endings are found as well.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().starts_with(kWriteCheckPrefix)) found.push_back(e.path());
  return found;
}

TEST(WriteCheck, OnlyItsOwnNamesAreCleanedUp) {
  testing_support::TempDir dir;
  const std::string id = util::Uuid::random_v4().to_string();
  struct Case {
    std::string name;
    bool removed;
  };
  // A name is removed when the prefix is followed by a UUID, with nothing or ".partial" after it.
  // The rest may be a user's own files and must survive.
  const Case cases[] = {
      {std::string(kWriteCheckPrefix) + id, true},
      {std::string(kWriteCheckPrefix) + id + ".partial", true},
      {std::string(kWriteCheckPrefix) + "notes", false},
      {std::string(kWriteCheckPrefix) + id + ".txt", false},
      {"tolvo-write-check-" + id, false},
      {"clip.mp4", false},
  };
  for (const auto& c : cases) write_text(dir / c.name, "x");
  EXPECT_EQ(remove_write_checks(dir.path()), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  ASSERT_TRUE(check_writable(dir.path()));
  // The two that remain are the planted "notes" and ".txt" names, which carry the prefix but are
  // not checks. A third would be one that check_writable left.
  EXPECT_TRUE(write_checks_under(dir.path()).size() == 2u) << "a check leaves nothing of its own";
}

// Waits until the clock has moved well past the folder's last change, so
// that a change made now gives it other times.
void settle(const fs::path& folder) {
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The change time moves when an entry is added to the folder. It counts from the Unix epoch, as
  // system_clock does, so the two can be compared directly.
  const auto changed = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
  while (std::chrono::system_clock::now().time_since_epoch() < changed + std::chrono::milliseconds(100))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(WriteCheck, ChecksMadeSinceAFolderWasFoundCleanAreRemoved) {
  testing_support::TempDir dir;
  const fs::path seen = dir / "seen.json";
  const auto check_in = [](const fs::path& folder) {
    const fs::path check = folder / (std::string(kWriteCheckPrefix) + util::Uuid::random_v4().to_string());
    write_text(check, "");
    return check;
  };
  struct Case {
    std::string name;
    bool settled;  // the folder's last change well before the clean listing
    std::function<fs::path(const fs::path&)> change;
  };
  // The first case is the hard one: a check written right after the listing may leave the folder
  // with the same time stamp, so an unchanged time must not be taken as proof that nothing was
  // added. The third replaces the folder, so its name alone must not count as seen either.
  const Case cases[] = {
      {"made at once after the listing", false, check_in},
      {"made later", true, check_in},
      {"in a folder made anew under its name",
       true,
       [&](const fs::path& folder) {
         fs::remove_all(folder);
         fs::create_directories(folder);
         return check_in(folder);
       }},
  };
  std::vector<fs::path> folders;
  // All the folders are passed in every round, though the later ones do not exist yet; a missing
  // folder must add nothing to the count.
  for (std::size_t i = 0; i < std::size(cases); ++i) folders.push_back(dir / ("folder" + std::to_string(i)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    fs::create_directories(folders[i]);
    if (c.settled) settle(folders[i]);
    // This listing finds the folder clean and may note that in the seen file. The second call has
    // to list the folder again in spite of such a note.
    EXPECT_EQ(remove_write_checks(folders, seen), 0u) << c.name;
    const fs::path check = c.change(folders[i]);
    EXPECT_EQ(remove_write_checks(folders, seen), 1u) << c.name;
    EXPECT_FALSE(fs::exists(check)) << c.name;
  }
}

TEST_F(SettingsTest, ACheckMadeAfterTheFirstStartIsRemovedAtTheNext) {
  // The first start of a new application data folder, on a projects folder
  // that was there before it.
  const fs::path projects = Settings::defaults(app()).projects;
  fs::create_directories(projects);
  settle(projects);
  EngineFolders folders{dir / "w", dir / "s", dir / "m"};
  // No store exists yet, so start tells remove_write_checks that no earlier run can have left
  // checks. The second start finds the store this one made and must not rely on that any more.
  ASSERT_TRUE(start(app(), folders));
  const fs::path check = projects / (std::string(kWriteCheckPrefix) + util::Uuid::random_v4().to_string());
  write_text(check, "");
  ASSERT_TRUE(start(app(), folders));
  EXPECT_FALSE(fs::exists(check));
}

TEST_F(SaveSettingsTest, KilledSavesLeaveNoWriteChecksOnceStarted) {
  // A child saves settings naming ever other folders in a loop and is killed
  // at a random moment, again and again.
  for (int round = 0; round < 40; ++round) {
    // The child loops until it is killed, so it never returns into the test framework and never
    // runs the destructor that would delete the shared temporary folder.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        Settings s = wanted();
        s.exports = dir / ("exp" + std::to_string(i % 3));
        (void)save(s);
      }
    }
    // A delay of up to about 4 milliseconds lets the kill land at different points of a save, or
    // before the first one. Waiting for the child afterwards makes sure it has stopped writing
    // before the next round.
    std::this_thread::sleep_for(std::chrono::microseconds(util::random_below(4000)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // The last stored settings name the folders the start looks in; the
  // others were written through the same exports folders' parents.
  // One a file system without unnamed files would leave by name.
  write_text(dir / "ws" / (std::string(kWriteCheckPrefix) + util::Uuid::random_v4().to_string() + ".partial"), "");
  EngineFolders folders{dir / "w", dir / "s", dir / "m"};
  ASSERT_TRUE(start(app(), folders));
  // A start looks only in the folders that the stored settings and the defaults name, so each of
  // the three exports folders has to be named once and followed by a start before the whole tree
  // can be expected to hold no checks.
  for (int i = 0; i < 3; ++i) {
    Settings s = wanted();
    s.exports = dir / ("exp" + std::to_string(i));
    ASSERT_TRUE(save(s));
    ASSERT_TRUE(start(app(), folders));
  }
  EXPECT_EQ(write_checks_under(dir.path()), std::vector<fs::path>{});
}

TEST_F(SaveSettingsTest, ARefusedSaveLeavesNoFolderBehind) {
  write_text(dir / "a-file", "not a folder");
  // Built by count, because a "\0" literal turned into a string would be empty.
  const std::string nul(1, '\0');
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    std::string expected;
  };
  // A system call would stop at the NUL and see only ".../lib", making a folder nobody asked for,
  // so the path has to be refused as a whole. Bad values in exports, the last folder apply makes,
  // would show a save that makes folders one by one before checking them all.
  const Case cases[] = {
      {"NUL in projects", [&](Settings& s) { s.projects = (dir / "lib").string() + nul + "/x"; },
       std::string(util::kNulInPath)},
      {"NUL in the last folder", [&](Settings& s) { s.exports = (dir / "exp").string() + nul; },
       std::string(util::kNulInPath)},
      {"relative last folder", [](Settings& s) { s.exports = "exp"; }, std::string(kAbsoluteFolders)},
      {"a file on the way", [&](Settings& s) { s.temp = dir / "a-file" / "tmp"; }, util::os_error_text(ENOTDIR)},
  };
  auto none_made = [&](const std::string& name) {
    for (const char* folder : {"ws", "lib", "cache", "tmp", "exp"})
      EXPECT_FALSE(fs::exists(dir / folder)) << name << ": " << folder;
  };
  for (const auto& c : cases) {
    Settings s = wanted();
    c.change(s);
    auto answer = save(s);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.expected) << c.name;
    EXPECT_EQ(stored(), nullptr) << c.name;
    none_made(c.name);
  }

  // A refusal after the folders were made and tested takes back what it made.
  const util::Uuid id = util::Uuid::random_v4();
  ids = {id};
  root_in_use = dir / "old";
  write_text(root_in_use / id.to_string() / "project.json", "record");
  Settings s = wanted();
  // The destination with the other record has to exist beforehand, so it is placed outside dir /
  // "lib", which none_made expects to be absent.
  s.projects = dir / "other" / "lib";
  write_text(s.projects / id.to_string() / "project.json", "a different record");
  EXPECT_EQ(save(s).error(), kDifferentRecord);
  none_made("different record");
  EXPECT_TRUE(fs::exists(s.projects / id.to_string() / "project.json")) << "what was there stays";
}

TEST_F(SaveSettingsTest, DestinationWithADifferentRecordIsRefused) {
  const util::Uuid id = util::Uuid::random_v4();
  ids = {id};
  root_in_use = dir / "old";
  write_text(root_in_use / id.to_string() / "project.json", "record");
  write_text(dir / "lib" / id.to_string() / "project.json", "record");
  ASSERT_TRUE(save(wanted())) << "an identical copy passes";
  write_text(dir / "lib" / id.to_string() / "project.json", "other");
  // The first save already stored this projects folder, yet the records are compared again, so a
  // copy changed since is still caught.
  EXPECT_EQ(save(wanted()).error(), kDifferentRecord);
}

TEST_F(SettingsTest, ShowingTheSettingsNeedsNoFreeSpace) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& app)> prepare;
    std::string shown;  // the profile shown, and whether a store is there afterwards
  };
  const Case cases[] = {
      {"a stored record",
       [](const fs::path& app) {
         Settings s = Settings::defaults(app);
         // Differs from the default "balanced", so the answer proves that the record was read and
         // not replaced by defaults.
         s.profile = "eco";
         if (!store(s, app)) throw std::runtime_error("the record could not be stored");
       },
       "eco, store"},
      {"no store yet", [](const fs::path& app) { fs::create_directories(app); }, "balanced, no store"},
  };
  for (const auto& c : cases) {
    auto run = testing_support::on_full_disk(
        [&](const fs::path& root) { c.prepare(root / "app"); },
        [](const fs::path& root) {
          auto shown = offline_settings::offline_settings(root / "app");
          if (!shown) return "failed: " + shown.error();
          std::error_code ec;
          // With no store to begin with, showing the settings must not make one, since that would
          // need free space.
          const bool store = fs::exists(root / "app" / "local" / "library.sqlite3", ec);
          return (*shown)["profile"].get<std::string>() + (store ? ", store" : ", no store");
        });
    // Making a full disk depends on the machine, so the test is skipped there and not failed.
    if (!run.made) GTEST_SKIP() << "no full disk could be made: " << run.reason;
    EXPECT_EQ(run.answer, c.shown) << c.name;
  }
}

TEST_F(SaveSettingsTest, ADamagedStoredRecordCanBeShownAndRepaired) {
  // Text for the thread count and no workspace, projects, temp or exports: the strict load refuses
  // this, while the repair load keeps the two readable keys and fills in the rest.
  put(json::Value{{"profile", "eco"}, {"custom_threads", "many"}, {"cache", "/somewhere"}});
  EXPECT_FALSE(Settings::load(app()));
  auto shown = offline_settings::offline_settings(app());
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ((*shown)["profile"], "eco");
  EXPECT_EQ((*shown)["cache"], "/somewhere");
  EXPECT_EQ((*shown)["custom_threads"], 1);
  EXPECT_EQ((*shown)["projects"], (app() / "library").string());
  Settings s = wanted();
  // Names the default projects folder, so the repair is tested without a pending move. The strict
  // load below passes once the save has replaced the damaged record.
  s.projects = app() / "library";
  ASSERT_TRUE(save(s)) << save(s).error();
  EXPECT_TRUE(Settings::load(app()));
}

}  // namespace
}  // namespace offline_settings
