/*
 * Checks which program a download run would start: the shipped downloader, or a working copy that
 * is allowed to update itself. The copy counts only while a small JSON record beside it still
 * holds the shipped file's size and modification time. The first tests lay out shipped file, copy
 * and record by hand in a temporary folder and ask for the choice. The update tests run a fake
 * downloader against a local release server, then read its call log to see what ran and in which
 * order. Those tests steer the fake through environment variables, and one changes the current
 * folder; both belong to the whole process, so tests must not overlap inside one process.
 */
#include "download/downloader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "download/runner.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "testing/fake_downloader.hpp"
#include "testing/temp_dir.hpp"

namespace download {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Sets a file's modification time to a whole number of milliseconds.
void set_modified_ms(const fs::path& path, std::int64_t ms) {
  // UTIME_OMIT leaves the access time alone. The extra 123 ns give the file a remainder below a
  // millisecond, which the expected values do not contain: 1'700'000'000'123 becomes 1'700'000'000
  // s and 123'000'123 ns. A negative time must be a multiple of 1000, or the nanoseconds turn
  // negative and the call fails.
  timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1'000'000 + 123}};
  // A failed assertion leaves only this helper; the calling test is marked as failed but carries
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Member order matters: shipped is built from dir, and downloader from both.
struct Fixture {
  TempDir dir;
  fs::path shipped = dir / "bin" / "yt-dlp";
  Downloader downloader = Downloader::create(shipped, dir / "data");

  Fixture() {
    // The text is exactly 12 bytes long, the size the records below name. The time is set after
    // the write, since writing would reset it.
    write_text(shipped, "twelve bytes");
    set_modified_ms(shipped, 1'700'000'000'123);
  }
};

TEST(Shipped, FactsOfAFile) {
  Fixture f;
  EXPECT_EQ(Shipped::of(f.shipped), (Shipped{12, 1'700'000'000'123}));

  // A link is described by its target's size and time, not its own.
  fs::create_symlink(f.shipped, f.dir / "link");
  EXPECT_EQ(Shipped::of(f.dir / "link"), (Shipped{12, 1'700'000'000'123}));

  // A folder exists but is no regular file, so it gets an error text of its own.
  EXPECT_EQ(Shipped::of(f.dir / "bin").error(), (f.dir / "bin").string() + " is not a file");
  EXPECT_FALSE(Shipped::of(f.dir / "missing").has_value());

  // Five seconds before 1970 is expected to come out as 0 rather than wrap round to a huge
  // unsigned number.
  set_modified_ms(f.shipped, -5000);
  EXPECT_EQ(Shipped::of(f.shipped)->modified_ms, 0u);
}

TEST(Downloader, WorkingCopyPaths) {
  auto d = Downloader::create("/opt/app/yt-dlp", "/data/app");
  EXPECT_EQ(d.shipped(), fs::path("/opt/app/yt-dlp"));
  EXPECT_EQ(d.copy(), fs::path("/data/app/downloader/yt-dlp"));
  EXPECT_EQ(d.record(), fs::path("/data/app/downloader/shipped.json"));
}

TEST(Downloader, CopyIsCurrentOnlyWhileItsRecordMatchesTheShippedFile) {
  const std::string matching = R"({"bytes":12,"modified_ms":1700000000123})";
  struct Case {
    const char* label;
    bool make_copy;
    std::optional<std::string> record;  // nullopt: no record
    bool current;
  };
  // Each row that should fail departs from the matching pair in one respect. The array form holds
  // the right numbers in the right order and must still be refused, so only an object with both
  // keys counts as a record.
  const Case cases[] = {
      {"no downloader folder", false, std::nullopt, false},
      {"copy and matching record", true, matching, true},
      {"extra keys and spacing are fine", true, R"({ "modified_ms": 1700000000123, "bytes": 12, "v": 1 })", true},
      {"record without copy", false, matching, false},
      {"copy without record", true, std::nullopt, false},
      {"other size", true, R"({"bytes":13,"modified_ms":1700000000123})", false},
      {"other time", true, R"({"bytes":12,"modified_ms":1700000000124})", false},
      {"empty array", true, "[]", false},
      {"array form", true, "[12,1700000000123]", false},
      {"truncated object", true, R"({"bytes":12,"modif)", false},
      {"missing key", true, R"({"bytes":12})", false},
      {"fractional number", true, R"({"bytes":12.5,"modified_ms":1700000000123})", false},
  };
  // A new fixture for each row keeps one row's copy or record from leaking into the next.
  for (const auto& c : cases) {
    Fixture f;
    if (c.make_copy) write_text(f.downloader.copy(), "copy");
    if (c.record) write_text(f.downloader.record(), *c.record);
    EXPECT_EQ(f.downloader.copy_is_current(), c.current) << c.label;
    EXPECT_EQ(f.downloader.program(), c.current ? f.downloader.copy() : f.shipped) << c.label;
  }
}

TEST(Downloader, ChangedShippedFileSendsRunsBackToIt) {
  Fixture f;
  write_text(f.downloader.copy(), "copy");
  write_text(f.downloader.record(), R"({"bytes":12,"modified_ms":1700000000123})");
  ASSERT_TRUE(f.downloader.copy_is_current());

  // Only the time changes here; size, copy and record stay as they were, so the time alone must be
  // enough to drop the copy.
  set_modified_ms(f.shipped, 1'800'000'000'000);
  EXPECT_FALSE(f.downloader.copy_is_current());
  EXPECT_EQ(f.downloader.program(), f.shipped);
}

TEST(Downloader, CopyThatIsAFolderOrABareShippedNameIsNeverCurrent) {
  Fixture f;
  // A folder stands where the copy should be. The record matches, so only the kind of file can
  // make the answer false.
  fs::create_directories(f.downloader.copy());
  write_text(f.downloader.record(), R"({"bytes":12,"modified_ms":1700000000123})");
  EXPECT_FALSE(f.downloader.copy_is_current());

  auto bare = Downloader::create("yt-dlp", f.dir / "data");
  EXPECT_FALSE(bare.copy_is_current());
  EXPECT_EQ(bare.program(), fs::path("yt-dlp"));
}

}  // namespace
}  // namespace download

namespace download {
namespace {

// The update run with the fake downloader and its release server.
struct UpdateFixture {
  // The members come before the constructor's body runs, so the log path and the server's address
  // exist when the variables are set from them.
  TempDir dir;
  fs::path shipped = dir / "bin" / "yt-dlp";
  fs::path log = dir / "calls.jsonl";
  Downloader downloader = Downloader::create(shipped, dir / "data");
  testing_support::ReleaseServer release;

  UpdateFixture() {
    testing_support::write_fake_downloader(shipped, 1);
    ::setenv("TOLVO_FAKE_DOWNLOADER_LOG", log.c_str(), 1);
    ::setenv("TOLVO_FAKE_DOWNLOADER_RELEASE", release.url().c_str(), 1);
    ::unsetenv("TOLVO_FAKE_VERSION_FAILS");
  }
  // Runs even when an ASSERT ends the test early, so the next test does not inherit these
  // variables.
  ~UpdateFixture() {
    ::unsetenv("TOLVO_FAKE_DOWNLOADER_LOG");
    ::unsetenv("TOLVO_FAKE_DOWNLOADER_RELEASE");
    ::unsetenv("TOLVO_FAKE_VERSION_FAILS");
  }

  std::vector<json::Value> calls() const { return testing_support::downloader_calls(log); }

  // Runs whatever a run would run now with "--version"; answers the version it printed.
  std::string version_now() const {
    // Goes through program(), so it follows the same choice as a real run and adds a call to the
    // log. A run that fails to start gives an empty text, which matches no expected version.
    auto out = platform::run_to_end(platform::Command{downloader.program(), {"--version"}});
    return out ? out->stdout_bytes : "";
  }

  std::vector<std::string> partials() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator does not throw on a missing folder; the loop then sees no
    // entries.
    for (const auto& e : fs::directory_iterator(dir / "data" / "downloader", ec))
      if (e.path().extension() == ".partial") names.push_back(e.path().filename());
    return names;
  }
};

TEST(UpdateRun, MakesTheCopyLetsItUpdateAndRecordsTheShippedFile) {
  UpdateFixture f;
  update_working_copy(f.downloader);

  EXPECT_EQ(f.release.requests(), 1);
  ASSERT_TRUE(f.downloader.copy_is_current());
  // Compared as parsed JSON, so the layout of the text does not matter here; the next check covers
  // that.
  EXPECT_EQ(json::parse(read_text(f.downloader.record())).value(), *json::to_value(*Shipped::of(f.shipped)));
  EXPECT_EQ(read_text(f.downloader.record()).find(' '), std::string::npos) << "compact";
  EXPECT_EQ(fs::status(f.downloader.copy()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  auto calls = f.calls();
  // The log may hold more than the two calls, so only its first and last entries are looked at.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0]["program"], f.downloader.copy().string());
  EXPECT_EQ(calls[0]["arguments"], json::Value({"--update", "--no-warnings"}));
  EXPECT_EQ(calls.back()["arguments"], json::Value({"--version"}));
  EXPECT_EQ(calls.back()["version"], 2) << "the updated copy answers at its new version";

  // Runs now use the copy, at its new version.
  EXPECT_EQ(f.version_now(), "2\n");
  EXPECT_EQ(f.calls().back()["program"], f.downloader.copy().string());
  EXPECT_TRUE(f.partials().empty());

  // A new shipped file sends runs back to it until the next update run.
  set_modified_ms(f.shipped, 1'900'000'000'000);
  EXPECT_EQ(f.version_now(), "1\n");
  EXPECT_EQ(f.calls().back()["program"], f.shipped.string());
}

// The first run succeeds so that there is a record to remove; the second must withdraw it, which
// sends runs back to the shipped file.
TEST(UpdateRun, FailingVersionRemovesTheRecord) {
  UpdateFixture f;
  update_working_copy(f.downloader);
  ASSERT_TRUE(fs::exists(f.downloader.record()));

  ::setenv("TOLVO_FAKE_VERSION_FAILS", "1", 1);
  update_working_copy(f.downloader);
  EXPECT_FALSE(fs::exists(f.downloader.record()));
  EXPECT_FALSE(f.downloader.copy_is_current());
  EXPECT_EQ(f.downloader.program(), f.shipped);
}

TEST(UpdateRun, ReleaseServerDownStillLeavesACurrentCopy) {
  UpdateFixture f;
  ::setenv("TOLVO_FAKE_DOWNLOADER_RELEASE", "http://127.0.0.1:9/yt-dlp", 1);
  // No newer version can be fetched, yet the copy still answers "--version" and is recorded, at
  // the shipped file's version 1.
  update_working_copy(f.downloader);
  EXPECT_TRUE(f.downloader.copy_is_current());
  EXPECT_EQ(f.version_now(), "1\n");
}

TEST(UpdateRun, TwoAtOnceRunOneAfterTheOther) {
  UpdateFixture f;
  std::thread other([&] { update_working_copy(f.downloader); });
  update_working_copy(f.downloader);
  // The log is read only after both runs are over.
  other.join();

  // Each "--update" call is followed by its own finish before the next starts.
  std::vector<std::string> steps;
  // Entries with neither "updated" nor a leading "--update", such as the "--version" calls, are
  // skipped. Overlapping runs would show up as "update", "update".
  for (const auto& call : f.calls()) {
    if (call.contains("updated")) steps.push_back("updated");
    else if (call["arguments"][0] == "--update") steps.push_back("update");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"update", "updated", "update", "updated"}));
  EXPECT_EQ(f.release.requests(), 2);
  EXPECT_TRUE(f.downloader.copy_is_current());
}

TEST(UpdateRun, FailedRenameLeavesNoPartialFile) {
  UpdateFixture f;
  // A rename cannot put a file over a folder, so the last step of making the copy fails.
  fs::create_directories(f.downloader.copy() / "inside");  // a folder where the copy goes
  auto made = f.downloader.updatable();
  ASSERT_FALSE(made);
  EXPECT_TRUE(f.partials().empty());

  update_working_copy(f.downloader);
  EXPECT_TRUE(f.partials().empty());
  EXPECT_FALSE(fs::exists(f.downloader.record()));
  EXPECT_TRUE(f.calls().empty()) << "nothing ran";
}

TEST(UpdateRun, BareNameMakesNoCopyEvenWithAFileOfThatNameInTheCurrentFolder) {
  UpdateFixture f;
  testing_support::write_fake_downloader(f.dir / "yt-dlp", 1);
  // The current folder is restored before the last checks. Nothing in between is an ASSERT, so no
  // failed check can skip the restoring.
  const auto before = fs::current_path();
  fs::current_path(f.dir.path());
  auto bare = Downloader::create("yt-dlp", f.dir / "data");
  EXPECT_FALSE(Shipped::of("yt-dlp"));
  EXPECT_FALSE(bare.updatable());
  update_working_copy(bare);
  fs::current_path(before);

  // Not even the folder for the copy may be created for a bare name.
  EXPECT_FALSE(fs::exists(f.dir / "data" / "downloader"));
  EXPECT_EQ(bare.program(), fs::path("yt-dlp"));
  EXPECT_TRUE(f.calls().empty());
}

}  // namespace
}  // namespace download
