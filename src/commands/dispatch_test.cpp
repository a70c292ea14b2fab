// The dispatcher: name lookup, argument reading by the table, how each kind of
// command is run, and the dispatcher's own removal of a downloaded source.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "commands/dispatch.hpp"
#include "commands/downloaded_source.hpp"
#include "commands/table.hpp"
#include "testing/engine_paths.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;

// Well formed, but no test saves a project under it, so it serves both as a valid `id` argument
// and as the id of a project the library does not have.
const util::Uuid kSomeId = *util::Uuid::parse("6f1c2a4e-0b7a-4a43-9a4f-1f2d3c4b5a69");

// Members are built in declaration order before the constructor's body runs, so the body can
// already use the directory, the clock and the events. `app` comes last and is therefore destroyed
// first, while the other three still exist; keep it there.
struct AppFixture {
  AppFixture() {
    const fs::path data = dir.path() / "data";
    const engine::EnginePaths paths = testing_support::engine_paths_under(data);
    auto library = library::Library::open(paths.library_dir, clock);
    // The receiver is a local and goes away when the constructor returns, so nothing in the
    // fixture waits to be woken. Jobs stay in whatever state a test gives them.
    auto [sender, receiver] = work::wake_channel();
    app = std::make_unique<AppState>(std::move(*library), paths, std::move(sender), events, data,
                                     download::DownloadStore::create(data), "deno",
                                     download::Downloader::create("yt-dlp", data));
  }

  // Builds what a finished download leaves behind without downloading: a folder under sources_dir
  // named by the project's id, with a video and a poster in it. The state is written straight into
  // the job, so a test can ask for one such as `transcribing` with no job at work. The returned
  // project equals what was saved, for comparing with a later load.
  library::Project save_linked(state::JobState state) {
    auto p = library::Project::from_link("talk", "https://example.com/v/1", "example", library::JobOptions::defaults(),
                                         app->engine.work_dir, clock);
    p.job.state = state;
    const auto folder = app->engine.sources_dir / p.id.to_string();
    fs::create_directories(folder);
    testing_support::write_text(folder / "talk.mp4", "video");
    testing_support::write_text(folder / "poster.jpg", "jpg");
    p.fetched(folder / "talk.mp4", folder / "poster.jpg");
    EXPECT_TRUE(app->library.save(p));
    return p;
  }

  TempDir dir;
  util::ManualClock clock{1'700'000'000'000};
  std::shared_ptr<events::RecordingSink> events = std::make_shared<events::RecordingSink>();
  std::unique_ptr<AppState> app;
};

// Dispatches one call; answers what came back before dispatch returned and
// keeps any task handed over.
struct Dispatched {
  bool handled = false;
  // Two layers: an empty optional means no reply had come when dispatch returned, while a refused
  // command is a present answer holding an error.
  std::optional<json::Answer> answer;
  std::vector<std::function<void()>> tasks;
};

// The result is shared because the reply may move into a task, which outlives this call's locals.
// The caller gets a copy taken at return: running one of its tasks later would fill the shared
// result, not that copy. Tests that need a task's answer therefore call dispatch_command
// themselves with a starter that runs the task on the spot.
Dispatched dispatch(AppState& app, std::string name, Value args) {
  auto result = std::make_shared<Dispatched>();
  // The reply is handed an Answered, which converts to the json::Answer this lambda takes; the
  // failure's kind is dropped on the way, so these tests compare sentences only.
  commands::Call call{std::move(name), std::move(args), [result](json::Answer a) { result->answer = std::move(a); }};
  result->handled =
      commands::dispatch_command(app, call, [result](std::function<void()> task) { result->tasks.push_back(task); });
  return *result;
}

// Reads the arguments as dispatching would, but has no AppState to give, so no body can run and
// the paths in the cases need not exist. An empty string means the arguments were read; an unknown
// command also gives one, after failing the expectation.
std::string read_failure(std::string_view command, const Value& args) {
  const auto* row = commands::find_command(command);
  EXPECT_NE(row, nullptr) << command;
  if (!row) return "";
  auto read = commands::read_arguments(*row, args);
  return read ? "" : read.error();
}

TEST(CommandTable, NamesAreUniqueAndEveryRowIsBuilt) {
  std::set<std::string_view> names;
  for (const auto& row : commands::command_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // A row without a reader is treated by dispatch_command like an unknown name: it returns false
    // and the call is never replied to.
    EXPECT_TRUE(row.read) << row.name;
  }
}

// The expected sentences follow the reader's two rounds. With `{"id": 7, "rank": -1}` both values
// are bad, but `id` is declared first and is the one named. A relative path passes the first round
// as text and fails its check, so its sentence has no "invalid args" prefix; an array given as
// path fails the first round and has it. `[]` fails like `{}`, since read_one counts a key as
// present only in an object. 4294967296 is 2^32, one more than a u32 holds.
TEST(CommandTable, ArgumentsAreReadInOrderWithTheBridgeText) {
  const std::string id = kSomeId.to_string();
  struct Case {
    std::string_view command;
    std::string args;
    std::string failure;  // empty: read
  } cases[] = {
      {"get_project", "{}",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"get_project", "[]",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"get_project", R"({"id": "urn:uuid:6F1C2A4E-0B7A-4A43-9A4F-1F2D3C4B5A69"})", ""},
      {"get_project", R"({"id": "not-a-uuid"})",
       R"(invalid args `id` for command `get_project`: invalid UUID "not-a-uuid")"},
      {"get_project", R"({"id": null})",
       "invalid args `id` for command `get_project`: invalid type: null, expected a UUID string"},
      // Negative and fractional ranks are refused; the id is read first.
      {"set_clip_verdict", R"({"id": ")" + id + R"(", "rank": -1})",
       "invalid args `rank` for command `set_clip_verdict`: invalid value: integer `-1`, expected u64"},
      {"set_clip_verdict", R"({"id": ")" + id + R"(", "rank": 1.5})",
       "invalid args `rank` for command `set_clip_verdict`: invalid type: floating point `1.5`, expected u64"},
      {"set_clip_verdict", R"({"id": 7, "rank": -1})",
       "invalid args `id` for command `set_clip_verdict`: invalid type: integer `7`, expected a UUID string"},
      // An optional argument may be missing or null; a wrong value is still refused.
      {"set_clip_verdict", R"({"id": ")" + id + R"(", "rank": 2})", ""},
      {"set_clip_verdict", R"({"id": ")" + id + R"(", "rank": 2, "verdict": null})", ""},
      {"set_clip_verdict", R"({"id": ")" + id + R"(", "rank": 2, "verdict": "maybe"})",
       "invalid args `verdict` for command `set_clip_verdict`: unknown variant `maybe`, expected one of `approved`, "
       "`rejected`"},
      // Keys no parameter names are ignored.
      {"reorder_queue", R"({"ids": [], "extra": {"deep": 1}})", ""},
      {"create_project", R"({"name": "", "sourcePath": "/x", "options": null})", ""},
      {"create_project", R"({"name": "", "sourcePath": "/x", "options": "fast"})",
       "invalid args `options` for command `create_project`: invalid type: string \"fast\", expected struct "
       "JobOptions"},
      {"account_analytics", R"({"days": 4294967296})",
       "invalid args `days` for command `account_analytics`: invalid value: integer `4294967296`, expected u32"},
      // A path is refused with the command's own sentence once it is read as text.
      {"inspect_source", R"({"path": "video.mp4"})", "There is no file at video.mp4."},
      {"inspect_source", R"({"path": "/videos/talk.mp4"})", ""},
      {"set_cookies_file", R"({"path": "cookies.txt"})", "That file could not be read: the path is not absolute"},
      {"set_cookies_file", R"({"path": "/tmp/a\u0000b"})", "That file could not be read: there is no file by that name"},
      {"set_cookies_file", R"({"path": ["/tmp/cookies.txt"]})",
       "invalid args `path` for command `set_cookies_file`: invalid type: sequence, expected a string"},
      // Revealing refuses a relative path in its body, after asking for the opener.
      {"reveal_path", R"({"path": "video.mp4"})", ""},
      // A model's name is checked by the body, after the update gate.
      {"pull_model", R"({"name": ""})", ""},
      {"restore_recovery_point", R"({"id": ")" + id + R"(", "atMs": -5})",
       "invalid args `atMs` for command `restore_recovery_point`: invalid value: integer `-5`, expected u64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_failure(c.command, Value::parse(c.args)), c.failure) << c.command << " " << c.args;
}

// For every row: each required argument, missing or of the wrong type, is
// refused by the table's reader with its sentence, so no body is bound to run;
// a dispatched call is answered with that sentence. The earlier required
// arguments are given well-formed values so that the refusal names each one.
TEST(CommandTable, EveryRequiredArgumentIsRefusedAtTheBoundaryBeforeTheBody) {
  // Samples are looked up by key alone, so commands that share a key share its sample, and a
  // command with a new required key needs an entry here. A valid value only has to pass its
  // argument's kind: checks wait until all kinds have been read, which never happens while a later
  // required argument is missing or wrong.
  struct Sample {
    Value valid;  // null: none needed, no required argument follows it
    Value wrong;  // null: every JSON value is taken
  };
  const Value text = "x", uuid = kSomeId.to_string(), number = 3;
  // `true` is the wrong value wherever an argument does not take a boolean; those that do are
  // given "yes" instead.
  const std::map<std::string_view, Sample> samples = {
      {"account", {number, true}},      {"ask", {nullptr, true}},          {"asked", {Value::object(), true}},
      {"aspectRatio", {text, true}},    {"asset", {text, true}},           {"atMs", {number, true}},
      {"change", {Value::object(), nullptr}}, {"changes", {Value::object(), nullptr}}, {"contents", {text, true}},
      {"days", {number, true}},         {"durationMs", {number, true}},    {"exceptRank", {number, true}},
      {"favorited", {true, "yes"}},     {"fields", {Value::object(), nullptr}}, {"files", {Value::array(), true}},
      {"footage", {nullptr, true}},     {"heard", {text, true}},           {"id", {uuid, true}},
      {"ids", {Value::array(), true}},  {"install", {true, "yes"}},        {"into", {text, true}},
      {"key", {text, true}},            {"keywords", {Value::array(), true}}, {"kind", {text, true}},
      {"kit", {number, true}},          {"lines", {Value::array(), true}}, {"meant", {text, true}},
      {"media", {uuid, true}},          {"name", {text, true}},            {"on", {true, "yes"}},
      {"path", {"/x", true}},           {"preset", {text, true}},          {"preview", {true, "yes"}},
      {"project", {uuid, true}},        {"query", {text, true}},           {"rank", {number, true}},
      {"recent", {number, true}},       {"settings", {nullptr, true}},     {"sound", {nullptr, true}},
      {"sourceDurationMs", {number, true}}, {"sourceMs", {number, true}}, {"sourcePath", {"/x", true}},
      {"suggestedName", {text, true}},  {"tags", {Value::array(), true}},  {"taken", {Value::array(), true}},
      {"template", {text, true}},       {"title", {text, true}},           {"transcript", {Value::array(), true}},
      {"uploads", {true, "yes"}},       {"url", {text, true}},
  };
  AppFixture f;
  // Reads the arguments directly, then dispatches the same ones and expects the same sentence,
  // which ties the table's reader to what the page is told. A failed ASSERT leaves only this
  // lambda, so the loop below still goes on to the next argument.
  const auto refused_at_boundary = [&](const commands::Command& row, const Value& args, std::string_view key,
                                       const std::string& sentence) {
    auto read = row.read(args, nullptr);
    ASSERT_FALSE(read) << row.name << " bound its body with " << args.dump();
    EXPECT_EQ(read.error(), sentence) << row.name << " " << args.dump();
    std::optional<json::Answer> answer;
    commands::Call call{std::string(row.name), args, [&](json::Answer a) { answer = std::move(a); }};
    // The starter runs the task inside the call, so at-once commands and tasks alike have answered
    // by the next line, and the reply may capture the local `answer` by reference.
    ASSERT_TRUE(commands::dispatch_command(*f.app, call, [](std::function<void()> task) { task(); })) << row.name;
    ASSERT_TRUE(answer) << row.name;
    // A command that succeeded compares as an empty string, which cannot equal the refusal's
    // sentence.
    EXPECT_EQ(answer->has_value() ? std::string() : answer->error(), read.error()) << row.name << " " << key;
  };
  // `args` grows along the row. For a command requiring `id` and then `rank`, the calls carry
  // `{}`, a wrong `id`, a valid `id` alone, and a valid `id` with a wrong `rank`; each must be
  // refused over the last argument reached.
  for (const auto& row : commands::command_table()) {
    Value args = Value::object();
    for (const auto& param : row.params) {
      // Left out of `args` too: a missing optional argument is read as absent or as its fallback
      // and so cannot be the one refused.
      if (param.optional) continue;
      const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", param.key, row.name);
      refused_at_boundary(row, args, param.key,
                          prefix + fmt::format("command {} missing required key {}", row.name, param.key));
      const auto sample = samples.find(param.key);
      ASSERT_NE(sample, samples.end()) << "no sample for `" << param.key << "` of " << row.name;
      if (!sample->second.wrong.is_null()) {
        args[std::string(param.key)] = sample->second.wrong;
        auto read = row.read(args, nullptr);
        ASSERT_FALSE(read) << row.name << " took " << args.dump();
        // Only the start is fixed here because the rest of the sentence differs by kind. The whole
        // of it is then what the dispatched call must answer.
        EXPECT_TRUE(read.error().starts_with(prefix + "invalid type: ")) << read.error();
        refused_at_boundary(row, args, param.key, read.error());
        }
      // Ends the row, so a required argument declared after this one would go untested; give the
      // sample a valid value if a command ever needs that.
      if (sample->second.valid.is_null()) break;
      // Replaces the wrong value tried above, so that the next argument becomes the first one that
      // can fail.
      args[std::string(param.key)] = sample->second.valid;
    }
  }
}

TEST(Dispatch, NamesMatchWholeAndCaseSensitively) {
  AppFixture f;
  for (std::string name : {"", "Job_queue", "job_queue ", " job_queue", "job_queue_", "no_such_command"}) {
    auto d = dispatch(*f.app, name, Value::object());
    // An unhandled call gets no reply from the dispatcher. Its caller still holds the reply and
    // has to answer, with the text of not_found.
    EXPECT_FALSE(d.handled) << '"' << name << '"';
    EXPECT_FALSE(d.answer);
    EXPECT_TRUE(d.tasks.empty());
  }
  EXPECT_EQ(commands::not_found("Job_queue"), "Command Job_queue not found");
}

TEST(Dispatch, AtOnceCommandsAnswerBeforeReturningAndTasksAnswerWhenRun) {
  AppFixture f;
  auto queue = dispatch(*f.app, "job_queue", Value::object());
  ASSERT_TRUE(queue.handled);
  ASSERT_TRUE(queue.answer);
  // The first star opens the optional, the second the expected. Nothing was queued in this
  // fixture, hence no running job and an empty list.
  EXPECT_EQ(**queue.answer, Value::parse(R"({"running": null, "waiting": []})"));

  // A task's argument failure is answered from inside the task.
  auto task = dispatch(*f.app, "retry_project", Value::object());
  // Handled even though `id` is missing: dispatch_command looks only at the name and how the
  // command runs, and the arguments are read once the task starts. The helper keeps the task
  // without running it, so there is no answer yet.
  ASSERT_TRUE(task.handled);
  EXPECT_FALSE(task.answer);
  ASSERT_EQ(task.tasks.size(), 1u);
}

// The fixture sets no opener. One path is relative and the other names no file, yet both get the
// same sentence, which shows that the opener is asked for before the path is judged.
TEST(Dispatch, RevealingWithoutAnOpenerSaysSoWhateverThePath) {
  AppFixture f;
  for (const char* path : {"video.mp4", "/no/such/file.mp4"}) {
    std::optional<json::Answer> answer;
    commands::Call call{"reveal_path", Value{{"path", path}}, [&](json::Answer a) { answer = std::move(a); }};
    ASSERT_TRUE(commands::dispatch_command(*f.app, call, [](std::function<void()> task) { task(); }));
    ASSERT_TRUE(answer) << path;
    ASSERT_FALSE(*answer) << path;
    EXPECT_EQ(answer->error(), "the app cannot show files outside its window") << path;
  }
}

TEST(Dispatch, TaskFailuresComeFromTheTask) {
  AppFixture f;
  std::optional<json::Answer> answer;
  commands::Call call{"retry_project", Value::object(), [&](json::Answer a) { answer = std::move(a); }};
  ASSERT_TRUE(commands::dispatch_command(*f.app, call, [](std::function<void()> task) { task(); }));
  ASSERT_TRUE(answer);
  // The reader's sentence arrives unchanged: run returns on a read failure before in_own_words
  // could reword it.
  EXPECT_EQ(answer->error(),
            "invalid args `id` for command `retry_project`: command retry_project missing required key id");
}

TEST(RemoveDownloadedSource, DeletesOnlyTheProjectsDownloadFolder) {
  AppFixture f;
  auto p = f.save_linked(state::JobState::completed);
  const auto folder = f.app->engine.sources_dir / p.id.to_string();
  // A neighbour under the same sources_dir, there to show that the removal stays within the folder
  // named by the project's id.
  testing_support::write_text(f.app->engine.sources_dir / "other" / "keep.mp4", "x");

  auto d = dispatch(*f.app, "remove_downloaded_source", Value{{"id", p.id.to_string()}});
  ASSERT_TRUE(d.handled);
  // The helper runs no tasks, so an answer being present also shows that this command is answered
  // before dispatch returns.
  ASSERT_TRUE(d.answer && d.answer->has_value()) << d.answer->error();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(f.app->engine.sources_dir / "other" / "keep.mp4"));
  auto saved = f.app->library.load(p.id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->source_removed_at_ms, f.clock.now_ms());
  // The poster lay in the deleted folder, so the record lets go of it. The source path is kept
  // although its file is gone, and the removal time is what marks it as removed.
  EXPECT_FALSE(saved->poster_path);
  EXPECT_EQ(saved->source_path, p.source_path);
  EXPECT_EQ((**d.answer)["source_removed_at_ms"], f.clock.now_ms());
  // No event goes out for a removal; the caller learns of it from the updated project in the
  // answer.
  EXPECT_TRUE(f.events->events().empty());

  // Again, with the folder gone: no error, a new removal time.
  f.clock.advance(5);
  // The clock began at 1,700,000,000,000 and has moved by 5, so the second removal must be stamped
  // 1,700,000,000,005 rather than keep the first time.
  auto again = dispatch(*f.app, "remove_downloaded_source", Value{{"id", p.id.to_string()}});
  ASSERT_TRUE(again.answer && again.answer->has_value());
  EXPECT_EQ(f.app->library.load(p.id)->source_removed_at_ms, f.clock.now_ms());
}

TEST(RemoveDownloadedSource, RefusesWhatItMustNotDelete) {
  AppFixture f;
  auto own = library::Project::create("mine", f.dir.path() / "mine.mp4", library::JobOptions::defaults(),
                                      f.app->engine.work_dir, f.clock);
  // Completed, so the job's state gives no ground for refusal and only the project's origin is
  // left to decide. The file itself is never written, as the refusal does not depend on it.
  own.job.state = state::JobState::completed;
  ASSERT_TRUE(f.app->library.save(own));
  auto queued = f.save_linked(state::JobState::queued);
  auto running = f.save_linked(state::JobState::transcribing);
  // Its state is neither queued nor at work, so what must stop the removal is the source path set
  // below.
  auto outside = f.save_linked(state::JobState::failed);
  // A path that only looks like it starts with the folder's name.
  outside.source_path = f.app->engine.sources_dir / (outside.id.to_string() + "-elsewhere") / "talk.mp4";
  // Saved a second time because the command works from the library's record, not from this object.
  // The video that save_linked wrote stays in the folder named by the id.
  ASSERT_TRUE(f.app->library.save(outside));

  struct Case {
    util::Uuid id;
    std::string error;
  } cases[] = {
      {own.id, std::string(commands::kOwnFile)},
      {queued.id, std::string(commands::kStillRunning)},
      {running.id, std::string(commands::kStillRunning)},
      {outside.id, std::string(commands::kNotDownloaded)},
      {kSomeId, "That project is no longer in your library."},
  };
  for (const auto& c : cases) {
    auto d = dispatch(*f.app, "remove_downloaded_source", Value{{"id", c.id.to_string()}});
    ASSERT_TRUE(d.answer);
    EXPECT_EQ(d.answer->has_value() ? std::string() : d.answer->error(), c.error);
  }
  // `own` is left out because it never had a download folder. For `outside` the file looked for is
  // the one save_linked wrote, not the path its record now names, so a removal that went by the id
  // alone would be caught here.
  for (const auto& p : {queued, running, outside}) {
    EXPECT_TRUE(fs::exists(f.app->engine.sources_dir / p.id.to_string() / "talk.mp4"));
    // Loaded afresh, to show that a refusal leaves no removal time in the stored record.
    EXPECT_FALSE(f.app->library.load(p.id)->source_removed_at_ms);
  }
}

}  // namespace
