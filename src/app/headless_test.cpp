// The back end end to end through tolvoclip-headless: the command bridge as
// the page meets it, setup on a real application data folder, logging, and
// the exit hook with the stand-in engine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "app/bridge.hpp"
#include "capabilities/capabilities.hpp"
#include "json/parse.hpp"
#include "library/row_index.hpp"
#include "library/store.hpp"
#include "testing/media_files.hpp"
#include "offline_settings/settings.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "testing/watched_process.hpp"
#include "testing/patience.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;
using testing_support::Headless;
using testing_support::bin_dir;
using testing_support::error_of;
using testing_support::value_of;
using testing_support::marked_program_runs;
using testing_support::no_marked_process_within;
using namespace std::chrono_literals;

// Each test works in its own temporary folder. The fixture doesn't create data(), so a test
// decides what the host finds there: nothing, records and settings laid down beforehand, or even a
// plain file. Since dir belongs to this base class, it outlives any host held by a test body or a
// derived fixture.
class HeadlessHost : public ::testing::Test {
 protected:
  fs::path data() const { return dir.path() / "data"; }

  // A project record saved straight into the library, as an earlier run left it.
  library::Project saved_project(const std::string& name, state::JobState state, std::uint64_t created_at_ms) {
    // The manual clock fixes the creation time, so tests can set the age of projects without
    // waiting between saves.
    util::ManualClock clock(created_at_ms);
    auto library = library::Library::open(data() / "library", clock);
    EXPECT_TRUE(library);
    auto source = dir.path() / (name + ".mp4");
    // The source only has to exist as a file. A test that needs real media writes over it at the
    // same path before the host starts.
    testing_support::write_text(source, "not really a video");
    auto options = capabilities::processing_options(std::nullopt);
    EXPECT_TRUE(options);
    auto p = library::Project::create(name, source, *options, data() / "jobs", clock);
    // The state is set directly on the record, with no run behind it. That is how a test gets a
    // project that looks caught in the middle of transcribing.
    p.job.state = state;
    EXPECT_TRUE(library->save(p));
    return p;
  }

  void install_models() { testing_support::install_models(data()); }

  TempDir dir;
};

// Names are matched exactly: another case, a trailing space or an empty name all miss. The refusal
// repeats the name as it was sent, and the last call shows that the same host still answers the
// right spelling.
TEST_F(HeadlessHost, NamesThatNoCommandHasAreNotFound) {
  Headless host(data());
  for (std::string name : {"no_such_command", "Job_queue", "JOB_QUEUE", "job_queue ", "", "Session"})
    EXPECT_EQ(error_of(host.call(name)), "Command " + name + " not found");
  EXPECT_EQ(value_of(host.call("job_queue")), Value::parse(R"({"running": null, "waiting": []})"));
}

TEST_F(HeadlessHost, ArgumentsAreReadByTheBridgeRules) {
  auto p = saved_project("talk", state::JobState::completed, 1'700'000'000'000);
  Headless host(data());
  const std::string id = p.id.to_string();

  // With no arguments given, the refusal names both the missing key and the command.
  EXPECT_EQ(error_of(host.call("get_project")),
            "invalid args `id` for command `get_project`: command get_project missing required key id");
  // Both ranks are valid JSON numbers, but one is negative and the other fractional, so the
  // refusal comes from reading the argument. Only the start of the text is compared; what follows
  // the colon is left open.
  for (const char* rank : {"-1", "1.5"}) {
    auto answer = host.call("set_clip_verdict", Value::parse(R"({"id": ")" + id + R"(", "rank": )" + rank + "}"));
    EXPECT_TRUE(error_of(answer).starts_with("invalid args `rank` for command `set_clip_verdict`: ")) << rank;
  }
  // Extra keys are ignored, at once and in tasks alike.
  EXPECT_EQ(value_of(host.call("get_project", Value{{"id", id}, {"unused", {1, 2}}}))["id"], id);
  EXPECT_EQ(value_of(host.call("desktop_capabilities", Value{{"unused", true}}))["edition"], "offline");
  // A task command with its optional argument missing or null runs its body.
  const std::string missing = (dir.path() / "missing.mp4").string();
  // The missing file is the proof here. Had reading the arguments failed, the answer would begin
  // with "invalid args"; a sentence about the file can only come from the command's body.
  for (const auto& args : {Value{{"name", "x"}, {"sourcePath", missing}},
                           Value{{"name", "x"}, {"sourcePath", missing}, {"options", nullptr}, {"extra", 1}}})
    EXPECT_EQ(error_of(host.call("create_project", args)), "There is no file at " + missing + ".");
}

TEST_F(HeadlessHost, LinesThatAreNoCommandsAreAnsweredAndTheHostGoesOn) {
  Headless host(data());
  // One line is not JSON at all, the other is a well-formed object without a cmd. The answered
  // call after them shows that the host kept reading, and the exit code of 0 that refused lines do
  // not count as a failed run.
  host.send_line("not json");
  host.send_line(R"({"id": "x", "args": {}})");
  EXPECT_EQ(value_of(host.call("safe_mode")), false);
  host.close_input();
  auto status = host.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST_F(HeadlessHost, LinesThatDoNotParseAreAnsweredUnderTheirOwnId) {
  Headless host(data());
  struct Case {
    std::string line;
    Value id;
  };
  // The first line is balanced, so only its 200 nested arrays are out of the ordinary. The others
  // hold a lone surrogate escape or the byte 0xff, which UTF-8 never uses. The id is found even
  // when it comes after the bad part, as with "lone", while an id that is an array is answered as
  // null.
  const Case cases[] = {
      {R"({"id": 41, "cmd": "safe_mode", "args": )" + std::string(200, '[') + std::string(200, ']') + "}", 41},
      {R"({"cmd": "safe_mode", "args": {"s": "\ud800"}, "id": "lone"})", "lone"},
      {"{\"id\": 43, \"cmd\": \"safe_mode\", \"args\": {\"s\": \"\xff\"}}", 43},
      {R"({"id": [44], "cmd": "safe_mode", "args": {"s": "\ud800"}})", nullptr},
  };
  for (const auto& c : cases) {
    host.send_line(c.line);
    // Answers come in order: the next call's answer follows this one's.
    EXPECT_EQ(value_of(host.call("safe_mode")), false);
  }
  // The refusals are picked out of everything the host has written. No further wait is needed,
  // because the last safe_mode answer has already arrived and answers keep the order of the lines.
  std::vector<Value> refusals;
  for (const auto& line : host.lines())
    if (line.contains("error") && json::member(line, "error") == std::string(app::kNotACommand))
      refusals.push_back(line["id"]);
  // The sizes must agree before the loop, which uses one index for both the refusals and the
  // cases.
  ASSERT_EQ(refusals.size(), std::size(cases));
  for (std::size_t i = 0; i < refusals.size(); ++i) EXPECT_EQ(refusals[i], cases[i].id) << cases[i].line.substr(0, 60);
}

TEST_F(HeadlessHost, AnOverLongLineIsRefusedAndTheNextCommandAnswered) {
  Headless host(data());
  // Past the 16 MiB bound, with its id first and its end cut into many reads.
  host.send_line(R"({"id": "long", "cmd": "safe_mode", "args": {"s": ")" + std::string(17 << 20, 'a') + R"("}})");
  // The line carries 17 MiB of filler, 17,825,792 bytes against a bound of 16,777,216. Its own id
  // still comes back with the refusal, and the wait is a generous 60 seconds because so much text
  // has to pass through the pipe.
  auto refused = host.answer_to("long", std::chrono::seconds(60));
  ASSERT_TRUE(refused) << host.log();
  EXPECT_EQ(json::member(*refused, "error"), std::string(app::kNotACommand));
  EXPECT_NE(host.log().find("it is longer than 16 MiB"), std::string::npos) << "the reason is the log's";
  EXPECT_EQ(value_of(host.call("safe_mode")), false);
  // A line just inside the bound is still a command.
  host.send_line(R"({"id": "near", "cmd": "safe_mode", "args": {"s": ")" + std::string((16 << 20) - 100, 'b') + R"("}})");
  // The filler is 16,777,116 bytes and the JSON around it adds 53, so the line has 16,777,169
  // bytes, 47 short of the bound.
  auto near = host.answer_to("near", std::chrono::seconds(60));
  ASSERT_TRUE(near);
  EXPECT_EQ(json::member(*near, "value"), false);
}

TEST_F(HeadlessHost, TheDataFolderAndItsPrivateFilesAreTheOwnersAlone) {
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits. A
  // path that cannot be read gives -1, which equals no real mode, so a missing file fails the
  // comparison instead of passing unnoticed.
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  // A folder an earlier release made open to everyone is narrowed too.
  const fs::path earlier = dir.path() / "earlier";
  fs::create_directories(earlier);
  // The mode is set explicitly to 0755 because the one create_directories leaves depends on the
  // umask of the test run.
  fs::permissions(earlier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  for (const fs::path& folder : {data(), earlier}) {
    Headless host(folder);
    // The answered save shows that start-up is over and the local store is in use before any mode
    // is read.
    EXPECT_EQ(value_of(host.call("save_template", Value{{"fields", {{"name", "Mine"}}}}))["template"]["name"], "Mine");
    EXPECT_EQ(mode_of(folder), 0700) << folder;
    // Its journal files, while they last, take the store's mode.
    EXPECT_EQ(mode_of(folder / "local" / "library.sqlite3"), 0600) << folder;
  }
  // This record is written by the test process after both hosts have gone, so its mode comes from
  // the library's own save and not from anything the host does.
  auto p = saved_project("talk", state::JobState::completed, 1'700'000'000'000);
  EXPECT_EQ(mode_of(library::Library::open(data() / "library")->record_path(p.id)), 0600);
}

TEST_F(HeadlessHost, TasksReadBeforeTheInputClosesAreAnsweredBeforeTheEnd) {
  Headless host(data());
  // The line is sent without waiting for its answer, so the input closes while the task may still
  // be running. Using call here would wait for the answer first and test nothing about the end of
  // input.
  host.send_line(R"({"id": 1, "cmd": "offline_install_models", "args": {}})");
  host.close_input();
  auto status = host.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // The host has ended by now, so the answer must be among the lines it wrote before exiting.
  auto answer = host.written_answer(1);
  ASSERT_TRUE(answer) << host.log();
  EXPECT_EQ(*answer, Value::parse(R"({"id": 1, "ok": true, "value": null})"));
}

TEST_F(HeadlessHost, SetupLaysOutAFreshFolderAndSettlesTheLastExit) {
  // The settings have to be stored before the host starts, since setup reads them to decide where
  // the workspace and the cache go.
  auto settings = offline_settings::Settings::defaults(data());
  settings.workspace = dir.path() / "workspace";
  settings.cache = dir.path() / "cache";
  ASSERT_TRUE(offline_settings::store(settings, data()));
  // The newer project is saved first on purpose. The queue below must list the older one first,
  // which shows that creation time decides the order and not the order of saving.
  auto newer = saved_project("newer", state::JobState::queued, 1'700'000'002'000);
  auto older = saved_project("older", state::JobState::queued, 1'700'000'001'000);
  auto cut_off = saved_project("cut off", state::JobState::transcribing, 1'700'000'000'500);
  auto done = saved_project("done", state::JobState::completed, 1'700'000'000'000);

  Headless host(data());
  // No model files: the pump leaves the queue alone.
  EXPECT_EQ(value_of(host.call("job_queue")),
            (Value{{"running", nullptr}, {"waiting", {older.id.to_string(), newer.id.to_string()}}}));
  // No process stands behind the transcribing state, so the start has to settle it: the project
  // becomes cancelled with a reason the user can read. The completed project below must come
  // through unchanged.
  auto settled = value_of(host.call("get_project", Value{{"id", cut_off.id.to_string()}}));
  EXPECT_EQ(settled["job"]["state"], "cancelled");
  EXPECT_EQ(settled["job"]["failure_reason"],
            "Interrupted when the app closed. Running it again resumes from the last finished stage.");
  EXPECT_EQ(value_of(host.call("get_project", Value{{"id", done.id.to_string()}}))["job"]["state"], "completed");

  // These folders are laid out in the data folder even though the settings place the workspace
  // elsewhere; the workspace then gets its own jobs and sources as well.
  for (const char* name : {"models", "media", "jobs", "sources", "library", "temporary", "exports", "local"})
    EXPECT_TRUE(fs::is_directory(data() / name)) << name;
  EXPECT_FALSE(fs::exists(data() / "brand"));
  for (const auto& folder : {dir.path() / "workspace" / "jobs", dir.path() / "workspace" / "sources", dir.path() / "cache"})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(host.log_shows("desktop starting ffmpeg="));
  EXPECT_TRUE(host.log_shows("models=" + (dir.path() / "cache").string()));
}

TEST_F(HeadlessHost, FolderThatCannotBeLaidOutEndsTheStartWithItsText) {
  testing_support::write_text(data(), "a file where the folder should be");
  Headless host(data());
  // The input is never closed here: the host must end by itself because setup fails. Error 20 is
  // ENOTDIR, the system's answer to making a folder beneath a plain file.
  auto status = host.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 101);
  EXPECT_TRUE(host.log_shows("Not a directory (os error 20)"));
}

TEST_F(HeadlessHost, LogFilterAndColoursFollowTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    bool debug_shown;
    bool coloured;
  } cases[] = {
      {{}, false, false},
      {{{"TOLVO_LOG", "debug"}}, true, false},
      {{{"TOLVO_LOG", "tolvo::app=debug"}}, true, false},
      // One directive that does not parse drops the whole variable.
      {{{"TOLVO_LOG", "tolvo::app=debug,tolvo::library=loud"}}, false, false},
      {{{"NO_COLOR", ""}}, false, true},
  };
  ::unsetenv("TOLVO_LOG");
  for (const auto& c : cases) {
    TempDir own;
    auto env = c.env;
    // Colour is switched off unless the case sets NO_COLOR itself. The last case sets it to an
    // empty text, which counts as not set, so that log must contain escape sequences.
    if (!env.contains("NO_COLOR")) env["NO_COLOR"] = "1";
    Headless host(own.path() / "data", env);
    EXPECT_TRUE(host.log_shows("desktop starting"));
    // The host is brought to its end before the log is read, so a debug line that is absent is
    // really absent and not just late.
    host.close_input();
    ASSERT_TRUE(host.finish());
    const auto log = host.log();
    const std::string tag = c.env.empty() ? "(unset)" : c.env.begin()->first + "=" + c.env.begin()->second;
    // This message is logged at debug level under tolvo::app: it appears with the filter for that
    // target alone and stays out of the log by default.
    EXPECT_EQ(log.find("processing settings applied") != std::string::npos, c.debug_shown) << tag << "\n" << log;
    EXPECT_EQ(log.find('\x1b') != std::string::npos, c.coloured) << tag;
  }
}

TEST_F(HeadlessHost, ShellCommandsReachTheHostsFoldersScopeAndEvents) {
  // No file manager and no default applications: revealing inside the scope
  // fails with the desktop's own text.
  Headless host(data(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string()},
                         {"XDG_DATA_DIRS", (dir.path() / "no-apps").string()},
                         {"XDG_DATA_HOME", (dir.path() / "no-apps").string()}});
  // The fetched-sources folder is the one setup laid out.
  EXPECT_EQ(value_of(host.call("sources_usage")), 0);
  auto space = value_of(host.call("disk_space"));
  // The type is checked first because the comparison below reads both numbers as unsigned 64-bit
  // values.
  ASSERT_TRUE(space["free_bytes"].is_number_unsigned()) << space.dump();
  EXPECT_GE(space["total_bytes"].get<std::uint64_t>(), space["free_bytes"].get<std::uint64_t>());

  // The marker lives in this application data folder.
  const std::string id = util::Uuid::random_v4().to_string();
  // The marker goes through its whole life here: nothing at first, then the id written to
  // opening.lock by opening_project and reported by trouble_opening, then nothing again after
  // project_opened. The id belongs to no saved project, so the marker does not depend on one.
  EXPECT_EQ(value_of(host.call("trouble_opening")), Value(nullptr));
  EXPECT_EQ(value_of(host.call("opening_project", Value{{"id", id}})), Value(nullptr));
  EXPECT_EQ(testing_support::read_text(data() / "opening.lock"), id);
  EXPECT_EQ(value_of(host.call("trouble_opening")), Value(id));
  EXPECT_EQ(value_of(host.call("project_opened")), Value(nullptr));
  EXPECT_EQ(value_of(host.call("trouble_opening")), Value(nullptr));

  auto report = value_of(host.call("diagnostic_bundle"));
  ASSERT_TRUE(report.is_string()) << report.dump();
  // The answer is the path of the report and not its contents; the report itself is a JSON file in
  // the diagnostics folder.
  EXPECT_EQ(fs::path(report.get<std::string>()).parent_path(), data() / "diagnostics");
  EXPECT_EQ(Value::parse(testing_support::read_text(report.get<std::string>()))["app"], "1.0.4");

  // Revealing selects any existing item, wherever it lies (exports and
  // sources may be in folders of the user's choosing); here no file manager
  // answers, so the desktop's own text comes back. A missing item is the
  // system's text, before any file manager is asked.
  testing_support::write_text(dir.path() / "elsewhere.mp4", "x");
  testing_support::write_text(data() / "media" / "cover.png", "x");
  for (const fs::path& shown : {dir.path() / "elsewhere.mp4", data() / "media" / "cover.png"}) {
    // Only the refusal for being out of scope is ruled out, as the desktop's own text can differ
    // between machines. Reading the error with an empty default also copes with an answer that has
    // none.
    auto answer = host.call("reveal_path", Value{{"path", shown.string()}});
    EXPECT_NE(answer.value("error", ""), "That file is outside the folders this app may show.") << answer.dump();
  }
  // A file gone is named in a sentence, not in the system's words.
  EXPECT_EQ(error_of(host.call("reveal_path", Value{{"path", (dir.path() / "gone.mp4").string()}})),
            "That file or folder is not on this machine any more.");
}

TEST_F(HeadlessHost, ModelInstallationReportsProgressAndMakesTheSetupReady) {
  Headless host(data());
  // Readiness is asked before and after on the same host, so the installation must take effect
  // without a restart.
  EXPECT_EQ(value_of(host.call("offline_setup_status"))["ready"], false);
  EXPECT_EQ(value_of(host.call("offline_install_models")), Value(nullptr));
  auto progress = host.event("offline:download");
  ASSERT_TRUE(progress);
  EXPECT_TRUE((*progress)["model"].is_string()) << progress->dump();
  auto status = value_of(host.call("offline_setup_status"));
  EXPECT_EQ(status["ready"], true) << status.dump();
  EXPECT_EQ(status["models"].size(), 4u);
}

// Starts a queued project with an engine that never finishes and waits until
// that engine runs.
TEST_F(HeadlessHost, SourcePathsWithANulByteOrNotAbsoluteAreRefusedBeforeAnythingIsStored) {
  install_models();
  const fs::path video = dir.path() / "talk.mp4";
  testing_support::write_text(video, "not really a video");
  // Each names an existing file up to its NUL byte, or from the host's folder.
  const std::string relative = fs::relative(video, fs::current_path()).string();
  // If the relative path did not lead to the file from here, the refusal below would only mean a
  // missing file and prove nothing about relative paths.
  ASSERT_TRUE(fs::exists(relative) && fs::path(relative).is_relative()) << relative;
  // The NUL is added as a string of length one because a literal would end at it. Code that passes
  // this path on as a C string would see only talk.mp4, which exists.
  const std::string with_nul = video.string() + std::string(1, '\0') + ".txt";

  Headless host(data());
  // The path is echoed with its NUL written as a visible escape.
  const std::string nul_shown = video.string() + "\\x00.txt";
  for (const auto& [given, shown] : {std::pair{with_nul, nul_shown}, std::pair{relative, relative}}) {
    EXPECT_EQ(error_of(host.call("create_project", Value{{"name", "x"}, {"sourcePath", given}})),
              "There is no file at " + shown + ".");
    EXPECT_EQ(error_of(host.call("inspect_source", Value{{"path", given}})), "There is no file at " + shown + ".");
  }
  EXPECT_EQ(value_of(host.call("job_queue")), Value::parse(R"({"running": null, "waiting": []})"));
  EXPECT_EQ(value_of(host.call("library_digest", Value{{"recent", 10}}))["total"], 0) << "nothing stored";
  // No project folder in the library (its own index folder may be written meanwhile), no work
  // folder, and no project record anywhere in the data folder.
  std::vector<std::string> stored;
  for (const fs::path& root : {data() / "library", data() / "jobs"}) {
    // Either folder may not exist yet, and iterating over a missing one would throw.
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory() && entry.path().filename() != library::row_index::kFolderName)
        stored.push_back(fs::relative(entry.path(), data()).string());
  }
  for (const auto& entry : fs::recursive_directory_iterator(data()))
    if (entry.path().filename().string().starts_with("project.json"))
      stored.push_back(fs::relative(entry.path(), data()).string());
  EXPECT_TRUE(stored.empty()) << "stored after a refusal: " << ::testing::PrintToString(stored);
}

TEST_F(HeadlessHost, PartialFilesAnEarlierRunLeftAreRemovedAtStart) {
  auto p = saved_project("talk", state::JobState::completed, 1'700'000'000'000);
  const fs::path record_partial = data() / "library" / p.id.to_string() / "project.json.partial";
  // The leftovers cover three shapes: a name with a random part, a plain .partial name, and one
  // inside a project's folder. The finished vocabulary.json beside them must survive.
  const std::vector<fs::path> stray = {data() / "vocabulary.json.5e0c7d21a9b3f468.partial",
                                       data() / "vocabulary.json.partial", data() / "session.json.partial",
                                       record_partial};
  for (const auto& file : stray) testing_support::write_text(file, "half written");
  testing_support::write_text(data() / "vocabulary.json", "[]");

  Headless host(data());
  // This answer shows that the project's real record was kept, and it also places the checks below
  // after start-up. The logged count of 4 is the number of files in stray.
  EXPECT_EQ(value_of(host.call("get_project", Value{{"id", p.id.to_string()}}))["name"], "talk");
  for (const auto& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(data() / "vocabulary.json"));
  EXPECT_TRUE(host.log_shows("removed partial files an earlier run left count=4"));
}

class RunningEngine : public HeadlessHost {
 protected:
  // The models and the queued project are in place before the host starts, so the host takes up
  // the job by itself. Setup returns only once the engine is seen running; otherwise a test could
  // end the host before there was anything to stop.
  void SetUp() override {
    install_models();
    project = saved_project("long talk", state::JobState::queued, 1'700'000'000'000);
    host.emplace(data(), std::map<std::string, std::string>{{"TOLVO_ENGINE_SCENARIO", "hang"},
                                                            {"TOLVO_TEST_MARK", mark}});
    ASSERT_TRUE(host->event("job:progress", [&](const Value& p) { return p["project_id"] == project.id.to_string(); }))
        << host->log();
    ASSERT_TRUE(host->log_shows("starting the engine"));
    // The engine program runs and has started watching its parent (its
    // second thread); by then the host has long noted it as the job's.
    const auto until = std::chrono::steady_clock::now() + testing_support::patience(10s);
    // The loop stops at the deadline without failing, so the assertion after it checks once more
    // and turns a timeout into a failure.
    while (!marked_program_runs(mark, "tolvo", 2) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(marked_program_runs(mark, "tolvo", 2));
  }

  // The mark is passed in the host's environment and inherited by the programs it starts. Being
  // random, it tells this test's processes from those of other tests running at the same time.
  const std::string mark = util::Uuid::random_v4().to_string();
  library::Project project;
  // The host is optional because it may start only after the data folder is filled, and because a
  // test may need to drop it before starting another on the same folder.
  std::optional<Headless> host;
};

TEST_F(RunningEngine, ClosingInputStopsTheEngine) {
  host->close_input();
  auto status = host->finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
  EXPECT_TRUE(host->log_shows("stopping a job on the way out id=" + project.id.to_string()));
}

class QuitSignal : public RunningEngine, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, StopsTheEngine) {
  // Each of these signals would kill a process that does not handle it. An exit code of 0
  // therefore shows that the host caught the signal and left in its normal way, stopping the job
  // first.
  host->signal(GetParam());
  auto status = host->finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
  EXPECT_TRUE(host->log_shows("stopping a job on the way out id=" + project.id.to_string()));
}

// The test names come from the signal descriptions, such as Hangup for SIGHUP. GoogleTest takes
// only letters, digits and underscores there, so a signal described in several words could not be
// added without another way of naming it.
INSTANTIATE_TEST_SUITE_P(RunningEngine, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

TEST_F(RunningEngine, AProjectLeftRunningByAKilledHostIsSettledAtTheNextStart) {
  // SIGKILL cannot be caught, so the host has no chance to stop the engine or settle the project's
  // record. Both must be made good without it: the engine ends by itself and the next start
  // settles the record.
  host->signal(SIGKILL);
  ASSERT_TRUE(host->finish());
  // The engine follows its parent out.
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
  host.reset();

  Headless again(data());
  auto settled = value_of(again.call("get_project", Value{{"id", project.id.to_string()}}));
  EXPECT_EQ(settled["job"]["state"], "cancelled");
  EXPECT_EQ(settled["job"]["failure_reason"],
            "Interrupted when the app closed. Running it again resumes from the last finished stage.");
  // The settled project does not go back into the queue; running it again is left to the user.
  EXPECT_EQ(value_of(again.call("job_queue"))["waiting"], Value::array());
}

// A probe that never finishes, asked for through inspect_source.
class HangingProbe : public HeadlessHost {
 protected:
  // The environment is taken by value so that a test can add its own variables to the two set
  // here.
  void start(std::map<std::string, std::string> env = {}) {
    env["TOLVO_ENGINE_SCENARIO"] = "hang";
    env["TOLVO_TEST_MARK"] = mark;
    host.emplace(data(), env);
    const auto file = dir.path() / "talk.mp4";
    testing_support::write_text(file, "not really a video");
    // The request is sent without waiting, since a probe that hangs never gives the answer that
    // call would wait for.
    host->send_line(json::compact(Value{{"id", 1}, {"cmd", "inspect_source"}, {"args", {{"path", file.string()}}}}));
    // Start-up runs short engine checks of its own: wait for the engine that stays, the probe.
    const auto probe_runs = [&] {
      // A short check seen in the first look is normally gone 200 ms later, so only an engine seen
      // both times counts as the probe.
      if (!marked_program_runs(mark, "tolvo")) return false;
      std::this_thread::sleep_for(200ms);
      return marked_program_runs(mark, "tolvo");
    };
    const auto until = std::chrono::steady_clock::now() + testing_support::patience(10s);
    while (!probe_runs() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(marked_program_runs(mark, "tolvo")) << host->log();
  }

  const std::string mark = util::Uuid::random_v4().to_string();
  std::optional<Headless> host;
};

TEST_F(HangingProbe, AKilledHostLeavesNoProbeBehind) {
  start();
  host->signal(SIGKILL);
  ASSERT_TRUE(host->finish());
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
}

TEST_F(HangingProbe, ClosingTheInputEndsTheHostWithinTheBound) {
  // The variable limits how long the host waits for running tasks once its input has closed. With
  // 1000 it gives up on the probe after a second, and the log line below repeats that number.
  start({{"TOLVO_TASK_WAIT_MS", "1000"}});
  host->close_input();
  auto status = host->finish();
  ASSERT_TRUE(status) << "the host still waits for the probe";
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
  EXPECT_TRUE(host->log_shows("tasks still running at the end of the input; stopping them waited_ms=1000"));
}

TEST_F(HeadlessHost, AKilledHostLeavesNoEngineOrFfmpegBehindMidRun) {
  install_models();
  auto project = saved_project("real talk", state::JobState::queued, 1'700'000'000'000);
  // The real engine needs real media, so ffmpeg replaces the placeholder text with 24 seconds of
  // test picture and tone; -y is what lets it overwrite the file. It ends before the mark exists,
  // so it is never counted among the host's processes.
  platform::Command make{"ffmpeg",
                         {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=192x108:rate=15:duration=24", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=24", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                          "-shortest", project.source_path.string()}};
  auto made = platform::run_to_end(make);
  ASSERT_TRUE(made && made->status.success());

  const std::string mark = util::Uuid::random_v4().to_string();
  Headless host(data(), {{"TOLVO_TEST_MARK", mark}});
  ASSERT_TRUE(host.log_shows("starting the engine")) << host.log();
  const auto until = std::chrono::steady_clock::now() + testing_support::patience(60s);
  // The check repeats every 5 ms, more often than elsewhere, because an ffmpeg run can be short
  // and the host has to be killed while one is alive.
  while (!marked_program_runs(mark, "ffmpeg") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(marked_program_runs(mark, "ffmpeg")) << host.log();
  host.signal(SIGKILL);
  ASSERT_TRUE(host.finish());
  EXPECT_TRUE(no_marked_process_within(mark, 5s));
}

// Without the engine beside the host, a media file is still added to its
// project, bare: no playback copy, no facts.
TEST(HeadlessMedia, WithoutTheEngineAMediaFileIsNotAdded) {
  TempDir dir;
  const auto alone = dir.path() / "bin" / "tolvoclip-headless";
  fs::create_directories(alone.parent_path());
  // Only the host program is copied, so the new folder has no engine beside it. The assertion
  // below guards that premise.
  fs::copy_file(bin_dir() / "tolvoclip-headless", alone);
  fs::permissions(alone, fs::perms::owner_all);
  ASSERT_FALSE(fs::exists(alone.parent_path() / "tolvo"));

  const auto data = dir.path() / "data";
  auto project = library::Project::create("Talk", "/videos/talk.mp4", library::JobOptions::defaults(), data / "jobs");
  ASSERT_TRUE(library::Library::open(data / "library")->save(project));
  // The file is a real video, so the refusal can only be about the engine and not about the file's
  // contents.
  const auto video = media::testing::Files::get()["video.mp4"];

  Headless host(data, {}, alone);
  // Nothing can tell what the file holds: it is not added, nor loadable by the page.
  auto answer = host.call("import_media_file", Value{{"id", project.id.to_string()}, {"path", video.string()}});
  ASSERT_EQ(answer["ok"], false) << answer.dump();
  EXPECT_EQ(error_of(answer), "TolvoClip could not start its engine to look at this file. Reinstalling TolvoClip may help.")
      << answer.dump();
  // The refusal must also leave nothing behind: the project's media list is still empty.
  EXPECT_EQ(value_of(host.call("list_project_media", Value{{"id", project.id.to_string()}})), Value::array());
}

}  // namespace
